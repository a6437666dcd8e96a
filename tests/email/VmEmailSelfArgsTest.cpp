// The e-mail handle given its own texts back as arguments (the lower-case result strings of
// its ring) and itself as the other e-mail: each call answers and leaves the e-mail exactly as
// the same call given copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/VmString.h"
#include "common/SelfArgs.h"
#include "email/VmEmail.h"

using testcommon::answer;
using testcommon::SelfArgCase;

namespace {

// The header fields are picked by position: counted from zero in this text, 2 is Subject, 3 is
// X-Note and 7 is Content-Type, so a field inserted or moved changes what several calls below are
// given. The accented letter is two bytes in UTF-8, which makes a wrong charset conversion show up
// in the results. Message-ID and Date are written out so that they are the same at every load.
const char kMessage[] = "From: Ann Example <ann@example.com>\r\n"
                        "To: Bob <bob@example.com>\r\n"
                        "Subject: caf\xC3\xA9 figures\r\n"
                        "X-Note: first\r\n"
                        "Message-ID: <fixed@example.com>\r\n"
                        "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\n"
                        "MIME-Version: 1.0\r\n"
                        "Content-Type: text/plain; charset=utf-8\r\n"
                        "Content-Transfer-Encoding: 8bit\r\n"
                        "\r\n"
                        "Caf\xC3\xA9 au lait, line one.\r\n";

// The parts of an e-mail the calls change, without the boundaries and identifiers that are
// made afresh for every new part.
std::string summary(VmEmail &e)
{
    // Everything is gathered into one string, so two e-mails can be compared with a single
    // equality test. Counts are written beside the first recipient, attachment and related item,
    // so an extra or missing one is noticed although only the first is spelled out.
    std::string out;
    out += answer(e.subject());
    out += answer(e.vm_from());
    out += answer(e.body());
    out += answer(e.getPlainTextBody());
    out += answer(e.getHtmlBody());
    out += "|to:" + std::to_string(e.get_NumTo()) + answer(e.getToAddr(0)) + answer(e.getToName(0));
    out += "|att:" + std::to_string(e.get_NumAttachments()) + answer(e.getAttachmentFilename(0));
    out += "|rel:" + std::to_string(e.get_NumRelatedItems()) + answer(e.getRelatedFilename(0));
    out += "|hdr:" + std::to_string(e.get_NumHeaderFields());
    for (int i = 0; i < e.get_NumHeaderFields(); ++i) {
        // answer puts text in quotation marks, which is why the names compared below contain
        // quotes. Its result is a string of its own, so the name stays valid while the value is
        // fetched.
        std::string name = answer(e.getHeaderFieldName(i));
        // These two fields can hold a boundary or an identifier that differs between two equal
        // runs. Their values are left out here, but the fields still count in the number written
        // above.
        if (name != "\"Content-Type\"" && name != "\"Content-ID\"")
            out += "[" + name + ":" + answer(e.getHeaderFieldValue(i)) + "]";
    }
    return out;
}

// The first e-mail is the one called, the second the one whose texts are passed. When both are the
// same object, the arguments are text owned by the e-mail being changed.
typedef std::function<std::string(VmEmail &, VmEmail &)> Call;

} // namespace

// Lists calls whose arguments come from the e-mail itself and hands them to the shared check
// together with a way to prepare, create and summarise an e-mail. A setter that frees or
// overwrites its old text before reading the argument would give a different summary.
TEST(VmEmailSelfArgs, OwnTextsAsWithCopies)
{
    struct C {
        const char *name;
        Call call;
    };
    // The name in each row spells out the call, with lower-case getters as the arguments. Calls
    // that return a value pass it through answer; those that return nothing give an empty string,
    // so for them only the state of the e-mail counts.
    std::vector<C> calls = {
        {"SetFromMimeText(getMime())", [](VmEmail &t, VmEmail &s) { return answer(t.SetFromMimeText(s.getMime())); }},
        {"LoadEml(mime())", [](VmEmail &t, VmEmail &s) { return answer(t.LoadEml(s.mime())); }},
        {"SetFromXmlText(getXml())", [](VmEmail &t, VmEmail &s) { return answer(t.SetFromXmlText(s.getXml())); }},
        {"LoadXmlString(xml())", [](VmEmail &t, VmEmail &s) { return answer(t.LoadXmlString(s.xml())); }},
        {"put_Subject(subject())",
         [](VmEmail &t, VmEmail &s) {
             // The plainest case: the new value is the very text that is about to be replaced.
             t.put_Subject(s.subject());
             return std::string();
         }},
        {"put_Subject(body())",
         [](VmEmail &t, VmEmail &s) {
             t.put_Subject(s.body());
             return std::string();
         }},
        {"put_Body(getMime())",
         [](VmEmail &t, VmEmail &s) {
             // The new body is the whole message, header included, so it is longer than the body
             // it replaces and contains it.
             t.put_Body(s.getMime());
             return std::string();
         }},
        {"put_From(vm_from())",
         [](VmEmail &t, VmEmail &s) {
             t.put_From(s.vm_from());
             return std::string();
         }},
        {"put_FromName(subject())",
         [](VmEmail &t, VmEmail &s) {
             t.put_FromName(s.subject());
             return std::string();
         }},
        {"AddTo(fromName(), fromAddress())",
         [](VmEmail &t, VmEmail &s) { return answer(t.AddTo(s.fromName(), s.fromAddress())); }},
        {"AddMultipleTo(getTo(0))", [](VmEmail &t, VmEmail &s) { return answer(t.AddMultipleTo(s.getTo(0))); }},
        {"AddHeaderField(headerFieldName(3), subject())",
         [](VmEmail &t, VmEmail &s) {
             // Two getter results are in use at once here, so the second getter must not overwrite
             // the text returned by the first.
             t.AddHeaderField(s.getHeaderFieldName(3), s.subject());
             return std::string();
         }},
        {"AddHeaderField2(headerField(X-Note), body())",
         [](VmEmail &t, VmEmail &s) {
             // The value of X-Note, "first", serves as the name of the new field, and the body
             // becomes its value.
             t.AddHeaderField2(s.getHeaderField("X-Note"), s.body());
             return std::string();
         }},
        {"RemoveHeaderField(headerFieldName(3))",
         [](VmEmail &t, VmEmail &s) {
             // The argument names the field being removed, so the name is needed at the moment its
             // owner goes away.
             t.RemoveHeaderField(s.getHeaderFieldName(3));
             return std::string();
         }},
        {"HasHeaderMatching(headerFieldName(2), subject())",
         [](VmEmail &t, VmEmail &s) {
             return answer(t.HasHeaderMatching(s.getHeaderFieldName(2), s.subject(), true));
         }},
        {"AppendToBody(body())",
         [](VmEmail &t, VmEmail &s) {
             // The source of the copy is the text that grows. Appending in place could move the
             // body in memory while it is still being read, and the result must be the body
             // followed by itself once.
             t.AppendToBody(s.body());
             return std::string();
         }},
        {"SetTextBody(body(), charset-free type)",
         [](VmEmail &t, VmEmail &s) {
             t.SetTextBody(s.body(), "text/plain");
             return std::string();
         }},
        {"SetHtmlBody(getMime())",
         [](VmEmail &t, VmEmail &s) {
             t.SetHtmlBody(s.getMime());
             return std::string();
         }},
        {"AddPlainTextAlternativeBody(body())",
         [](VmEmail &t, VmEmail &s) { return answer(t.AddPlainTextAlternativeBody(s.body())); }},
        {"AddHtmlAlternativeBody(subject())",
         [](VmEmail &t, VmEmail &s) { return answer(t.AddHtmlAlternativeBody(s.subject())); }},
        {"AddStringAttachment(subject(), body())",
         [](VmEmail &t, VmEmail &s) { return answer(t.AddStringAttachment(s.subject(), s.body())); }},
        {"AddStringAttachment2(fromName(), getMime(), charset())",
         [](VmEmail &t, VmEmail &s) { return answer(t.AddStringAttachment2(s.fromName(), s.getMime(), s.charset())); }},
        {"AddRelatedString2(subject(), body(), charset())",
         [](VmEmail &t, VmEmail &s) {
             // Three texts of the same e-mail are passed together: one as the item's name, one as
             // its content and one as its charset.
             t.AddRelatedString2(s.subject(), s.body(), s.charset());
             return std::string();
         }},
        {"qEncodeString(subject(), charset())",
         [](VmEmail &t, VmEmail &s) { return answer(t.qEncodeString(s.subject(), s.charset())); }},
        {"bEncodeString(body(), charset())",
         [](VmEmail &t, VmEmail &s) { return answer(t.bEncodeString(s.body(), s.charset())); }},
        {"SetReplacePattern(subject(), body())",
         [](VmEmail &t, VmEmail &s) { return answer(t.SetReplacePattern(s.subject(), s.body())); }},
        {"GetNumPartsOfType(getHeaderFieldValue(7))",
         [](VmEmail &t, VmEmail &s) { return answer(t.GetNumPartsOfType(s.getHeaderFieldValue(7), false, false)); }},
        {"UidlEquals(itself)", [](VmEmail &t, VmEmail &s) { return answer(t.UidlEquals(s)); }},
    };
    std::vector<SelfArgCase<VmEmail>> cases;
    for (const C &c : calls)
        cases.push_back({c.name,
                         [](VmEmail &e) {
                             // UTF-8 is switched on before loading, because kMessage is passed as
                             // UTF-8 bytes and the getters are to return the same encoding. The
                             // lambda returns nothing, as ASSERT_TRUE requires.
                             e.put_Utf8(true);
                             ASSERT_TRUE(e.SetFromMimeText(kMessage));
                         },
                         c.call});
    // The factory supplies a new, empty e-mail whenever the check asks for one, so one case's
    // changes do not reach the next; the unique_ptr passes ownership to the check.
    testcommon::expectSelfArgsAsCopies(
        cases, [] { return std::unique_ptr<VmEmail>(new VmEmail()); }, summary);
}
