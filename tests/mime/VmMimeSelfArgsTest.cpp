// The MIME handle given its own texts back as arguments (the lower-case result strings of its
// ring) and itself as the other part: each call answers and leaves the message exactly as the
// same call given copies.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "api/VmString.h"
#include "common/SelfArgs.h"
#include "mime/VmMime.h"

using testcommon::answer;
using testcommon::SelfArgCase;

namespace {

// Some calls below pick header fields by position: 0 is Content-Type, 1 the transfer encoding and
// 2 X-Note. Moving a field changes what those calls test. The quoted-printable body makes the
// encoded and the decoded text differ, so bodyEncoded and bodyDecoded give different arguments.
const char kMessage[] = "Content-Type: text/plain; charset=utf-8; name=\"n\xC3\xA9.txt\"\r\n"
                        "Content-Transfer-Encoding: quoted-printable\r\n"
                        "X-Note: caf=?utf-8?q?=C3=A9?=\r\n"
                        "\r\n"
                        "Caf=C3=A9 au lait, line one.\r\n";

// The first handle is the one called and the second supplies the arguments. Keeping them apart
// lets one lambda serve both when the two are the same object and when the texts come from
// elsewhere.
typedef std::function<std::string(VmMime &, VmMime &)> Call;

} // namespace

TEST(VmMimeSelfArgs, OwnTextsAsWithCopies)
{
    struct C {
        const char *name;
        Call call;
    };
    // A call with a result passes it through answer so that it can be compared as text. Each name
    // repeats the expression under test, to identify the case.
    std::vector<C> calls = {
        {"LoadMime(getMime())", [](VmMime &t, VmMime &s) { return answer(t.LoadMime(s.getMime())); }},
        {"LoadMime(entireBody())", [](VmMime &t, VmMime &s) { return answer(t.LoadMime(s.entireBody())); }},
        {"LoadXml(getXml())", [](VmMime &t, VmMime &s) { return answer(t.LoadXml(s.getXml())); }},
        {"SetBody(bodyDecoded())",
         [](VmMime &t, VmMime &s) {
             // SetBody gives nothing to compare, so the answer is an empty string and the case
             // rests on the state of the message afterwards. The other calls without a result do
             // the same.
             t.SetBody(s.bodyDecoded());
             return std::string();
         }},
        {"SetBodyFromPlainText(getMime())",
         [](VmMime &t, VmMime &s) { return answer(t.SetBodyFromPlainText(s.getMime())); }},
        {"SetBodyFromHtml(entireHead())",
         [](VmMime &t, VmMime &s) { return answer(t.SetBodyFromHtml(s.entireHead())); }},
        {"SetBodyFromXml(bodyDecoded())",
         [](VmMime &t, VmMime &s) { return answer(t.SetBodyFromXml(s.bodyDecoded())); }},
        {"SetBodyFromEncoded(encoding(), bodyEncoded())",
         [](VmMime &t, VmMime &s) { return answer(t.SetBodyFromEncoded(s.encoding(), s.bodyEncoded())); }},
        {"SetHeaderField(headerFieldName(2), headerFieldValue(0))",
         [](VmMime &t, VmMime &s) { return answer(t.SetHeaderField(s.headerFieldName(2), s.headerFieldValue(0))); }},
        {"AddHeaderField(headerField(X-Note), entireHead())",
         [](VmMime &t, VmMime &s) { return answer(t.AddHeaderField(s.headerField("X-Note"), s.entireHead())); }},
        {"RemoveHeaderField(headerFieldName(2))",
         [](VmMime &t, VmMime &s) {
             t.RemoveHeaderField(s.headerFieldName(2), true);
             return std::string();
         }},
        {"headerFieldAttribute(headerFieldName(0), attribute)",
         [](VmMime &t, VmMime &s) { return answer(t.headerFieldAttribute(s.headerFieldName(0), "name")); }},
        {"put_ContentType(contentType())",
         [](VmMime &t, VmMime &s) {
             t.put_ContentType(s.contentType());
             return std::string();
         }},
        {"put_Charset(charset())",
         [](VmMime &t, VmMime &s) {
             t.put_Charset(s.charset());
             return std::string();
         }},
        {"put_Name(getMime())",
         [](VmMime &t, VmMime &s) {
             // The argument is the whole message, line breaks and quotes included, so the name is
             // far longer than the one it replaces.
             t.put_Name(s.getMime());
             return std::string();
         }},
        {"put_Filename(name())",
         [](VmMime &t, VmMime &s) {
             t.put_Filename(s.name());
             return std::string();
         }},
        {"put_Encoding(encoding())",
         [](VmMime &t, VmMime &s) {
             t.put_Encoding(s.encoding());
             return std::string();
         }},
        {"put_Boundary(bodyDecoded())",
         [](VmMime &t, VmMime &s) {
             t.put_Boundary(s.bodyDecoded());
             return std::string();
         }},
        {"UrlEncodeBody(charset())",
         [](VmMime &t, VmMime &s) {
             // The charset passed in is the message's own, read from the same object whose body
             // the call rewrites.
             t.UrlEncodeBody(s.charset());
             return std::string();
         }},
        {"structure(getMime())", [](VmMime &t, VmMime &s) { return answer(t.structure(s.getMime())); }},
        {"AppendPart(itself)", [](VmMime &t, VmMime &s) { return answer(t.AppendPart(s)); }},
        {"NewMessageRfc822(itself)", [](VmMime &t, VmMime &s) { return answer(t.NewMessageRfc822(s)); }},
    };
    std::vector<SelfArgCase<VmMime>> cases;
    // The table entries become cases with a shared setup, so each call starts from a freshly
    // loaded kMessage and cannot see what an earlier one changed.
    for (const C &c : calls)
        cases.push_back({c.name,
                         [](VmMime &m) {
                             // The UTF-8 setting comes before the load because kMessage holds raw
                             // UTF-8 bytes, C3 A9 in the name parameter. ASSERT_TRUE returns from
                             // this lambda alone, which is why the lambda has no result.
                             m.put_Utf8(true);
                             ASSERT_TRUE(m.LoadMime(kMessage));
                         },
                         c.call});
    testcommon::expectSelfArgsAsCopies(
        cases, [] { return std::unique_ptr<VmMime>(new VmMime()); },
        [](VmMime &m) {
            // The state compared is the full MIME text, so a difference in header, body or nested
            // parts shows. The string is switched to UTF-8 before it is filled, to match getUtf8
            // below.
            VmString s;
            s.put_Utf8(true);
            m.GetMime(s);
            // Multipart boundaries are made afresh for each message.
            static const std::regex kBoundary("-{12}[0-9]{24}");
            // Calls such as AppendPart may create a multipart, and its boundary would differ
            // between two equal runs. Twelve hyphens followed by 24 digits are replaced by one
            // fixed word before the texts are compared.
            return std::regex_replace(std::string(s.getUtf8()), kBoundary, "BOUNDARY");
        });
}
