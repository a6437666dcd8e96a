// Example: parsing an .eml file (VmEmail): header fields with encoded words, the plain-text
// and HTML alternatives, recipients and attachments.
//
// Uses only the installed public headers. Build it with the small project in examples/eml/
// (find_package(velmora)), or with pkg-config:
//   c++ -std=c++17 eml_example.cpp $(pkg-config --static --cflags --libs velmora)
// Run it with a scratch directory (default /tmp), or with an .eml file as a second argument
// to print that file's summary instead of the built-in sample's. The sample is a
// multipart/mixed message with a multipart/alternative body, a quoted-printable UTF-8 part, a
// base64 attachment and an RFC 2047 subject; the program checks what it reads against the
// values written into it. The last line is "eml example ok" when every step went right.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <velmora/api/VmByteData.h>
#include <velmora/email/VmEmail.h>

namespace {

int g_failures = 0;

void check(bool ok, const char *what, VmEmail *email)
{
    if (ok)
        return;
    ++g_failures;
    std::printf("FAILED: %s\n%s\n", what, email ? email->lastErrorText() : "");
}

const char *kSample =
    "From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.test>\r\n"
    "To: Ann <ann@example.test>, bob@example.test\r\n"
    "Subject: =?UTF-8?B?UmVwb3J0IGbDvHIgTcOkcno=?=\r\n"
    "Date: Mon, 01 Mar 2021 10:00:00 +0100\r\n"
    "Message-ID: <sample-1@example.test>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
    "\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\r\n"
    "\r\n"
    "--alt\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Gr=C3=BC=C3=9Fe, the report is attached.\r\n"
    "--alt\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "\r\n"
    "<p>Gr\xC3\xBC\xC3\x9F" "e, the report is attached.</p>\r\n"
    "--alt--\r\n"
    "--outer\r\n"
    "Content-Type: application/octet-stream; name=\"report.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"report.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAECAwQFBgcICQ==\r\n"
    "--outer--\r\n";

} // namespace

int main(int argc, char **argv)
{
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    std::string path = dir + "/sample.eml";
    bool sample = argc <= 2;
    if (sample)
        std::ofstream(path, std::ios::binary) << kSample;
    else
        path = argv[2];

    VmEmail email; // text in and out is UTF-8 when Utf8 is set
    email.put_Utf8(true);
    check(email.LoadEml(path.c_str()), "LoadEml", &email);

    std::printf("subject:     %s\n", email.subject());
    std::printf("from:        %s <%s>\n", email.fromName(), email.fromAddress());
    for (int i = 0; i < email.get_NumTo(); ++i)
        std::printf("to:          %s\n", email.getTo(i));
    std::printf("plain text:  %s\n", email.HasPlainTextBody() ? email.getPlainTextBody() : "(none)");
    std::printf("html:        %s\n", email.HasHtmlBody() ? email.getHtmlBody() : "(none)");
    int n = email.get_NumAttachments();
    std::printf("attachments: %d\n", n);
    for (int i = 0; i < n; ++i)
        std::printf("  %s (%s, %d bytes)\n", email.getAttachmentFilename(i), email.getAttachmentContentType(i),
                    email.GetAttachmentSize(i));
    if (!sample)
        return g_failures ? 1 : 0;

    check(std::string(email.subject()) == "Report f\xC3\xBCr M\xC3\xA4rz", "the encoded-word subject", &email);
    check(std::string(email.fromName()) == "J\xC3\xBCrgen M\xC3\xBCller", "the sender's name", &email);
    check(std::string(email.fromAddress()) == "juergen@example.test", "the sender's address", &email);
    check(email.get_NumTo() == 2, "two To recipients", &email);
    check(std::string(email.getPlainTextBody()).find("Gr\xC3\xBC\xC3\x9F" "e") == 0, "the decoded plain text", &email);
    check(email.HasHtmlBody(), "the HTML alternative", &email);
    check(n == 1 && std::string(email.getAttachmentFilename(0)) == "report.bin", "the attachment's name", &email);
    VmByteData data;
    check(email.GetAttachmentData(0, data) && data.getSize() == 10 && data.getData()[9] == 9,
          "the attachment's decoded bytes", &email);
    if (g_failures)
        return 1;
    std::printf("eml example ok\n");
    return 0;
}
