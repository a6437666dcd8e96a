// Shared by the e-mail and mail-manager tests of the charset labels: e-mails whose subject,
// display names, attachment name and bodies hold windows-1252's own characters (– € “ ” …),
// ISO-8859-1 characters only (ü ß é ©), or characters of neither, built with the charset
// chosen from the text or named by the caller, and read back by Python's email package with
// its default (strict) policy. A text written in bytes of one charset but labelled with
// another reads back as other characters there (windows-1252's 0x96 labelled iso-8859-1 is the
// C1 control U+0096, not "–").
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "email/PyPeer.h"
#include "email/VmEmail.h"

namespace vmtest {

struct LabelTexts {
    const char *name;
    const char *subject;
    const char *fromName;
    const char *toName;
    const char *attachName;
    const char *plain;
    const char *html; // the text inside <body>...</body>
};

// How the charset is come by: chosen from the texts, named by Charset before the texts are
// set, named by Charset after them, or preferred (PreferredCharset) before them.
enum class LabelRoad { chosen, charsetBefore, charsetAfter, preferred };

inline const char *labelRoadName(LabelRoad r)
{
    switch (r) {
    case LabelRoad::chosen:
        return "chosen";
    case LabelRoad::charsetBefore:
        return "charsetBefore";
    case LabelRoad::charsetAfter:
        return "charsetAfter";
    default:
        return "preferred";
    }
}

// The texts, in UTF-8. "mixed" has an ISO-8859-1 subject set first, then windows-1252 text.
inline const std::vector<LabelTexts> &labelTexts()
{
    static const std::vector<LabelTexts> t = {
        {"windows-1252", "Signed test \xE2\x80\x93 Gr\xC3\xBC\xC3\x9F" "e",
         "Zo\xC3\xAB \xE2\x80\x9CZ\xE2\x80\x9D M\xC3\xBCller", "Ren\xC3\xA9" "e \xE2\x80\x93 Ops",
         "Preis \xE2\x80\x93 5 \xE2\x82\xAC.txt", "Price 5 \xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\xA6",
         "Preis 5 \xE2\x82\xAC \xE2\x80\x94 \xE2\x80\x9Cgut\xE2\x80\x9D"},
        {"iso-8859-1", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln", "Zo\xC3\xAB M\xC3\xBCller", "Ren\xC3\xA9" "e Ops",
         "Caf\xC3\xA9 \xC2\xA9.txt", "Gr\xC3\xB6\xC3\x9F" "e: 5 \xC3\xBC \xC3\x9F \xC3\xA9 \xC2\xA9",
         "Caf\xC3\xA9 \xC2\xA9 \xC3\xBC"},
        {"mixed", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln", "Zo\xC3\xAB M\xC3\xBCller", "Ren\xC3\xA9" "e \xE2\x80\x93 Ops",
         "Caf\xC3\xA9.txt", "Price 5 \xE2\x82\xAC, Gr\xC3\xB6\xC3\x9F" "e", "5 \xE2\x82\xAC \xC3\xBC"},
        {"neither", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x80\x93 \xD0\xBC\xD0\xB8\xD1\x80",
         "\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xE2\x82\xAC",
         "\xE5\xA0\xB1\xE5\x91\x8A \xF0\x9F\x98\x80.txt", "Hi \xF0\x9F\x98\x80 \xE2\x80\x93 \xD0\x9F\xD1\x80\xD0\xB8 \xE2\x82\xAC",
         "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x80\x9C\xF0\x9F\x98\x80\xE2\x80\x9D"},
    };
    return t;
}

// The charset labels (encoded words, charset parameters, the HTML meta tag) the message is
// to carry, sorted and joined by ",".
inline std::string expectedLabels(const LabelTexts &t, LabelRoad road)
{
    std::string n = t.name;
    if (n == "neither")
        return "utf-8";
    if (n == "mixed")
        // Set after the texts, the caller's ISO-8859-1 stays on the text that is ISO-8859-1;
        // the rest is labelled as what it is written in.
        return road == LabelRoad::charsetAfter ? "iso-8859-1,windows-1252" : "windows-1252";
    return n;
}

// The e-mail: subject first (so that "mixed" chooses from an ISO-8859-1 text first), then the
// sender, a recipient, the plain and HTML bodies and an attachment.
inline void buildLabelEmail(VmEmail &e, const LabelTexts &t, LabelRoad road)
{
    e.put_Utf8(true);
    if (road == LabelRoad::charsetBefore)
        e.put_Charset("iso-8859-1");
    if (road == LabelRoad::preferred)
        e.put_PreferredCharset("iso-8859-1");
    e.put_Subject(t.subject);
    e.put_FromName(t.fromName);
    e.put_FromAddress("sender@example.com");
    e.AddTo(t.toName, "rcpt@example.com");
    e.put_Body(t.plain);
    std::string html = std::string("<html><body>") + t.html + "</body></html>";
    e.AddHtmlAlternativeBody(html.c_str());
    e.AddStringAttachment(t.attachName, "attached");
    if (road == LabelRoad::charsetAfter)
        e.put_Charset("iso-8859-1");
}

// Python's reading of a message: one line "key=hex of the UTF-8 text" per text, and a line
// "labels=" with every charset label used, lower-case, sorted.
inline const char *pyLabelScript()
{
    return R"PY(
import sys, re, email, email.policy
raw = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(raw, policy=email.policy.default)
def out(k, v):
    print(k + '=' + (v if v is not None else '<none>').encode('utf-8', 'surrogateescape').hex())
out('subject', str(msg['subject']))
out('fromName', msg['from'].addresses[0].display_name)
out('toName', msg['to'].addresses[0].display_name)
labels = set()
for cs in re.findall(rb'=\?([^?]+)\?[QqBb]\?', raw):
    labels.add(cs.decode('ascii').lower())
for part in msg.walk():
    if part.is_multipart():
        continue
    if part.get_filename() is not None:
        out('attachName', part.get_filename())
        continue
    text = part.get_content()
    labels.add((part.get_content_charset() or '').lower())
    if part.get_content_type() == 'text/html':
        m = re.search(r'charset=([-\w]+)', text, re.I)
        if m:
            labels.add(m.group(1).lower())
        b = re.search(r'<body>(.*)</body>', text, re.S)
        out('html', b.group(1) if b else text)
    else:
        out('plain', text)
print('labels=' + ','.join(sorted(labels)))
)PY";
}

// A message built with ISO-8859-1 text only, single part (no random boundary), as every writer
// gives it: such a message keeps its bytes.
inline const char *const kLatin1Built = "MIME-Version: 1.0\r\n"
                                        "Date: Tue, 29 Dec 2026 09:15:00 +0000\r\n"
                                        "Message-ID: <fixed@example.com>\r\n"
                                        "Content-Type: text/plain; charset=iso-8859-1; format=flowed\r\n"
                                        "Content-Transfer-Encoding: quoted-printable\r\n"
                                        "X-Priority: 3 (Normal)\r\n"
                                        "Subject: =?iso-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=\r\n"
                                        "From: =?iso-8859-1?Q?Zo=EB_M=FCller?= <sender@example.com>\r\n"
                                        "To: =?iso-8859-1?Q?Zo=EB_M=FCller?= <rcpt@example.com>\r\n"
                                        "\r\n"
                                        "Gr=F6=DFe: 5 =FC =DF =E9 =A9";

inline std::string hexOf(const std::string &s)
{
    static const char *d = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

inline std::string unhex(const std::string &h)
{
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        s += (char)std::stoi(h.substr(i, 2), nullptr, 16);
    return s;
}

// The value Python gave for key ("<missing>" when it gave none).
inline std::string pyValue(const std::string &py, const std::string &key)
{
    std::string tag = key + "=";
    for (size_t at = 0; at < py.size();) {
        size_t end = py.find('\n', at);
        if (end == std::string::npos)
            end = py.size();
        std::string line = py.substr(at, end - at);
        if (line.compare(0, tag.size(), tag) == 0) {
            std::string v = line.substr(tag.size());
            return key == "labels" ? v : unhex(v);
        }
        at = end + 1;
    }
    return "<missing>";
}

// Every text of the message reads back in Python exactly as it was set, and the labels are
// those expected.
inline void expectReadBack(const std::string &mime, const LabelTexts &t, LabelRoad road, const std::string &what)
{
    std::string py;
    ASSERT_TRUE(runPython(pyLabelScript(), mime, py)) << what << "\n" << mime;
    const struct {
        const char *key;
        const char *want;
    } items[] = {{"subject", t.subject}, {"fromName", t.fromName}, {"toName", t.toName},
                 {"attachName", t.attachName}, {"plain", t.plain}, {"html", t.html}};
    for (const auto &it : items)
        EXPECT_EQ(pyValue(py, it.key), it.want) << what << ": " << it.key << "\n" << mime;
    EXPECT_EQ(pyValue(py, "labels"), expectedLabels(t, road)) << what << "\n" << mime;
}

} // namespace vmtest
