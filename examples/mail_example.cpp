// Example: send an e-mail with an attachment over SMTP with STARTTLS and AUTH, then read it
// back over POP3 (with STLS) and save its attachment (VmMailMan, VmEmail).
//
// Build it with the small project in examples/mail/ (find_package(velmora)), or with
// pkg-config:
//   c++ mail_example.cpp -o mail_example $(pkg-config --static --cflags --libs velmora)
// Run it as
//   mail_example SMTP_HOST SMTP_PORT SMTP_USER SMTP_PASSWORD POP_HOST POP_PORT POP_USER
//                POP_PASSWORD TO_ADDRESS CA_FILE DIR
// It sends a message to TO_ADDRESS whose mailbox POP_USER reads, waits up to 60 seconds for
// it to arrive there, checks the attachment, and deletes the message from the mailbox. CA_FILE
// is the PEM file of the CA that signed the servers' certificates (trusted process-wide with
// VmTrustedRoots: the mail object has no CA setting of its own). The last line is
// "mail example ok".
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include <velmora/api/VmString.h>
#include <velmora/api/VmStringArray.h>
#include <velmora/email/VmEmail.h>
#include <velmora/mail/VmMailMan.h>
#include <velmora/pkcs/VmTrustedRoots.h>

int main(int argc, char **argv)
{
    if (argc != 12) {
        std::printf("usage: %s SMTP_HOST SMTP_PORT SMTP_USER SMTP_PASSWORD POP_HOST POP_PORT POP_USER POP_PASSWORD"
                    " TO_ADDRESS CA_FILE DIR\n",
                    argv[0]);
        return 2;
    }
    const std::string dir = argv[11];
    VmTrustedRoots roots;
    if (!roots.LoadCaCertsPem(argv[10]) || !roots.Activate()) {
        std::printf("could not trust %s:\n%s\n", argv[10], roots.lastErrorText());
        return 1;
    }

    VmMailMan mailman;
    mailman.put_Utf8(true);
    // SMTP: a plain connection upgraded with STARTTLS before AUTH; a server certificate that
    // does not verify fails the connection (RequireSslCertVerify).
    mailman.put_SmtpHost(argv[1]);
    mailman.put_SmtpPort(std::atoi(argv[2]));
    mailman.put_StartTLS(true);
    mailman.put_RequireSslCertVerify(true);
    mailman.put_SmtpUsername(argv[3]);
    mailman.put_SmtpPassword(argv[4]);
    // POP3: the same, with STLS.
    mailman.put_MailHost(argv[5]);
    mailman.put_MailPort(std::atoi(argv[6]));
    mailman.put_Pop3Stls(true);
    mailman.put_PopUsername(argv[7]);
    mailman.put_PopPassword(argv[8]);

    // The message: a subject that tells this run's message apart, a text body, a file attached.
    const std::string subject = "Quarterly report " + std::to_string((long)time(nullptr)) + "-" +
                                std::to_string((int)getpid());
    const std::string attachment = dir + "/report.csv";
    std::ofstream(attachment) << "region,sales\nnorth,1200\nsouth,950\n";
    VmEmail email;
    email.put_Utf8(true);
    email.put_Subject(subject.c_str());
    email.put_From("Report Robot <robot@example.test>");
    email.AddTo("Mailbox", argv[9]);
    email.put_Body("The report is attached.\r\n");
    VmString contentType;
    if (!email.AddFileAttachment(attachment.c_str(), contentType)) {
        std::printf("AddFileAttachment failed:\n%s\n", email.lastErrorText());
        return 1;
    }
    if (!mailman.SendEmail(email)) {
        std::printf("SendEmail failed:\n%s\n", mailman.lastErrorText());
        return 1;
    }
    std::printf("sent \"%s\" over SMTP (%s)\n", subject.c_str(), mailman.tlsVersion());
    mailman.CloseSmtpConnection();

    // Read the mailbox until the message is there: each POP3 session sees the mailbox as it
    // was when the session began.
    VmEmail *found = nullptr;
    for (int attempt = 0; attempt < 120 && !found; ++attempt) {
        VmStringArray *uidls = mailman.GetUidls();
        if (!uidls) {
            std::printf("GetUidls failed:\n%s\n", mailman.lastErrorText());
            return 1;
        }
        for (int i = 0; i < uidls->get_Count() && !found; ++i) {
            VmEmail *header = mailman.FetchSingleHeaderByUidl(0, uidls->getString(i));
            if (header && subject == header->subject())
                found = mailman.FetchEmail(uidls->getString(i));
            delete header;
        }
        delete uidls;
        if (!found) {
            mailman.Pop3EndSession();
            usleep(500000);
        }
    }
    if (!found) {
        std::printf("the message did not arrive in the POP3 mailbox\n");
        return 1;
    }
    found->put_Utf8(true);
    std::printf("fetched \"%s\" over POP3, %d attachment(s)\n", found->subject(), found->get_NumAttachments());
    const std::string saved = dir + "/received";
    mkdir(saved.c_str(), 0755);
    bool ok = found->get_NumAttachments() == 1 && std::string(found->getAttachmentFilename(0)) == "report.csv" &&
              found->SaveAllAttachments(saved.c_str());
    std::ifstream in(saved + "/report.csv");
    std::string firstLine;
    std::getline(in, firstLine);
    ok = ok && firstLine == "region,sales";
    if (!ok)
        std::printf("the attachment did not come back as sent\n");
    if (!mailman.DeleteEmail(*found))
        std::printf("DeleteEmail failed:\n%s\n", mailman.lastErrorText());
    mailman.Pop3EndSession();
    delete found;
    roots.Deactivate();
    if (!ok)
        return 1;
    std::printf("mail example ok\n");
    return 0;
}
