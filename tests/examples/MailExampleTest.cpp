// mail_example against the mail servers of the mail tests: aiosmtpd's listener that requires
// STARTTLS before AUTH, and dovecot's POP3 with STLS, both with the test CA's certificate.
// This program plays the part of the mail system between the two: each message aiosmtpd
// records is delivered into the reader's maildir, where the example's POP3 session finds it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "ExampleRun.h"

// The aiosmtpd peer's script lives with the mail tests' data.
#undef VELMORA_TEST_DATA_DIR
#define VELMORA_TEST_DATA_DIR VELMORA_SOURCE_DIR "/tests/mail/data"
#include "mail/DovecotPeer.h"
#include "mail/SmtpAiosmtpd.h"
#include "common/TestSkip.h"

namespace {

const char *const kReader = "reader";
const char *const kReaderPassword = "Reader-pw1";

pop3test::DovecotPeer &dovecot()
{
    static pop3test::DovecotPeer d("vmexamples", nullptr, {std::string(kReader) + ":" + kReaderPassword});
    // The reader's maildir, empty, owned by the mail user.
    static bool made = d.proc && d.seed(kReader, {});
    (void)made;
    return d;
}

// A message as aiosmtpd recorded it, with CR LF line ends as a maildir file holds it.
std::string asDelivered(const std::string &record)
{
    std::string data = smtptest::b64decode(smtptest::jsonField(record, "data")), out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r'))
            out += '\r';
        out += data[i];
    }
    return out;
}

// Delivers each message aiosmtpd receives into the reader's maildir until stopped.
struct Delivery {
    smtptest::Aiosmtpd &smtp;
    pop3test::DovecotPeer &pop;
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    std::thread worker;
    Delivery(smtptest::Aiosmtpd &s, pop3test::DovecotPeer &p) : smtp(s), pop(p)
    {
        worker = std::thread([this] {
            int next = smtp.count() + 1;
            while (!stop) {
                if (smtp.count() >= next) {
                    if (pop.seed(kReader, {asDelivered(smtp.message(next))}))
                        ++delivered;
                    ++next;
                } else {
                    usleep(50000);
                }
            }
        });
    }
    ~Delivery()
    {
        stop = true;
        worker.join();
    }
};

TEST(MailExample, SmtpStartTlsAuthThenPop3Stls)
{
    NEED_EXAMPLES();
    smtptest::Aiosmtpd &smtp = smtptest::aiosmtpd();
    if (smtp.ports.size() != 6)
        VM_SKIP_FOR(smtp.why);
    pop3test::DovecotPeer &pop = dovecot();
    if (!pop.proc)
        VM_SKIP_FOR(pop.why);
    Delivery delivery(smtp, pop);
    extest::Scratch s;
    extest::Run r = extest::runExample(
        "mail", {"localhost", std::to_string(smtp.ports["starttls"]), smtptest::kUser, smtptest::kPassword, "localhost",
                 std::to_string(pop.port), kReader, kReaderPassword, "reader@example.test",
                 nettest::testPkiDir() + "/ca.crt", s.dir});
    EXPECT_EXAMPLE_OK(r, "mail");
    EXPECT_EQ(delivery.delivered, 1) << r.out;
    // The message went over TLS, after AUTH, with the attachment.
    const std::string record = smtp.message(smtp.count());
    EXPECT_EQ(smtptest::jsonField(record, "listener"), "starttls");
    EXPECT_EQ(smtptest::jsonField(record, "tls"), "true");
    EXPECT_NE(asDelivered(record).find("report.csv"), std::string::npos);
    // The example deleted what it read.
    EXPECT_EQ(pop.countMessages(kReader), 0);
}

} // namespace
