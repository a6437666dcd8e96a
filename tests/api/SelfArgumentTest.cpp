// The value classes and the string-builder and binary-data handles given their own text or
// bytes back as arguments: the pointers of their getters, their result strings, their data
// pointer, or the object itself. Every call must read its arguments before it changes its own
// storage, so that it answers and leaves the object exactly as the same call given a copy.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ApiTestUtil.h"
#include "FamilyText.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "api/VmStringBuilder.h"
#include "common/SelfArgs.h"

using testcommon::answer;
using testcommon::expectSelfArgsAsCopies;
using testcommon::SelfArgCase;

namespace {

// Tables of named calls drive most of these tests. An entry holds a starting text or bytes and a
// lambda that takes a target t and a source s and returns its answer as a string. Each test adds a
// setup, a factory and a summary of the object's state, and expectSelfArgsAsCopies compares the
// run where s is t itself with the run where s is a copy. Small direct tests cover what the tables
// do not: marks read by the Utf8 flag, text the code page cannot hold, and takeByteData of itself.
std::string hexOf(const unsigned char *p, unsigned n)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

// Wide text as UTF-8, for summaries.
std::string utf8Of(const wchar_t *w) { return apitest::quotedUtf8(w); }

// Takes ownership of the list and frees it on return. The brackets keep the items apart, so one
// item ab gives [ab] while a and b give [a][b]; an empty list gives an empty string, which differs
// from the (null) of a missing one.
std::string listOf(VmStringArray *a)
{
    std::unique_ptr<VmStringArray> own(a);
    if (!a)
        return "(null)";
    std::string out;
    for (int i = 0; i < a->get_Count(); ++i)
        out += std::string("[") + a->getString(i) + "]";
    return out;
}

// Takes ownership of s. The returned string is built before own deletes the object, so it does not
// depend on the freed text.
std::string takeText(VmString *s)
{
    std::unique_ptr<VmString> own(s);
    return s ? answer(s->getUtf8()) : "(null)";
}

// ---------------------------------------------------------------------------------------------
// VmString

// The forms a string's text is held in when the call starts: each case runs from each, with
// the Utf8 flag on and off, once more with every form built while 4-byte UTF-8 output is off
// (getUtf8 then rewrites the UTF-8 form in place), and once on a SecureClear string (whose
// setters build the new text aside and wipe the old). The texts hold characters whose ANSI
// (Windows-1252) and UTF-8 bytes differ, and one above U+FFFF, so the forms are distinct.
enum class Forms { utf8Only, ansiOnly, all, allModified, allSecure };

void setForms(VmString &s, const char *utf8Text, bool flag, Forms f)
{
    // Set on each call, in both directions, because the switch is global: a case that followed an
    // allModified one would otherwise run with 4-byte output still off.
    velmora::g_allow_4byte_utf8 = f != Forms::allModified;
    s.put_Utf8(flag);
    // Both flags are set before the text, so that the setters below already run under them.
    s.put_SecureClear(f == Forms::allSecure);
    if (f == Forms::ansiOnly) {
        // The conversion is done in a separate string so that s is given nothing but the ANSI
        // bytes. Windows-1252 has no code for the character above U+FFFF, so in this form the text
        // is not the same as in the others.
        VmString conv;
        conv.setStringUtf8(utf8Text);
        std::string ansi = conv.getAnsi();
        s.setStringAnsi(ansi.c_str());
        return;
    }
    s.setStringUtf8(utf8Text);
    if (f == Forms::all || f == Forms::allModified || f == Forms::allSecure) {
        // The results are dropped; the calls are made to have the forms built. getUtf8 comes last,
        // when the other forms exist, since under allModified it rewrites the UTF-8 form.
        s.getAnsi();
        s.getUtf16();
        s.getUnicode();
        s.getUtf8();
    }
}

struct StrCall {
    const char *name;
    // Borrowed, not copied: either a literal or the text of a path inside StrFiles, which must
    // outlive the table.
    const char *text; // UTF-8
    // t is the object called and s the one the argument comes from. In the self run both are the
    // same object, so a pointer obtained from s points into what t is about to change.
    std::function<std::string(VmString &t, VmString &s)> call;
};

// A file the file cases read, and the path the writing cases write to.
struct StrFiles {
    // dir must stay the first member: the paths below are initialized from it, and members are
    // initialized in the order they are declared.
    apitest::TempDir dir;
    std::string readPath = dir.file("in.txt");
    // The accented letter makes the path differ between the forms, C3 A9 in UTF-8 but E9 in
    // Windows-1252, so a path read in the wrong form names another file.
    std::string writePath = dir.file("out-\xC3\xA9.txt");
    StrFiles() { apitest::writeFile(readPath, "loaded \xC3\xA9"); }
};

// The entries keep pointers into files, so files must live as long as the returned table and the
// cases made from it.
std::vector<StrCall> stringCalls(const StrFiles &files)
{
    // The same word stands at both ends, so a search for it has more than one match. The angle
    // brackets serve as delimiters, and the emoji takes four bytes in UTF-8 and two units in
    // UTF-16, so lengths differ from form to form.
    const char *k = "caf\xC3\xA9 <au> lait \xF0\x9F\x98\x80 caf\xC3\xA9";
    std::vector<StrCall> calls = {
        // Setting the text.
        {"setString(getString())", k, [](VmString &t, VmString &s) { return answer(t.setString(s.getString())); }},
        {"setStringAnsi(getAnsi())", k, [](VmString &t, VmString &s) { return answer(t.setStringAnsi(s.getAnsi())); }},
        {"setStringUtf8(getUtf8())", k, [](VmString &t, VmString &s) { return answer(t.setStringUtf8(s.getUtf8())); }},
        {"setStringU(getUnicode())", k,
         [](VmString &t, VmString &s) { return answer(t.setStringU(s.getUnicode())); }},
        {"setStringUtf16(getUtf16())", k,
         [](VmString &t, VmString &s) { return answer(t.setStringUtf16(s.getUtf16())); }},
        {"setStr(itself)", k, [](VmString &t, VmString &s) { return answer(t.setStr(s)); }},
        {"operator=(getString())", k, [](VmString &t, VmString &s) { t = s.getString(); return std::string(); }},
        {"operator=(itself)", k, [](VmString &t, VmString &s) { t = s; return std::string(); }},
        // Appending and prepending.
        {"append(getString())", k, [](VmString &t, VmString &s) { return answer(t.append(s.getString())); }},
        {"appendAnsi(getAnsi())", k, [](VmString &t, VmString &s) { return answer(t.appendAnsi(s.getAnsi())); }},
        {"appendUtf8(getUtf8())", k, [](VmString &t, VmString &s) { return answer(t.appendUtf8(s.getUtf8())); }},
        {"appendU(getUnicode())", k, [](VmString &t, VmString &s) { return answer(t.appendU(s.getUnicode())); }},
        {"appendN(getString(), 5)", k, [](VmString &t, VmString &s) { return answer(t.appendN(s.getString(), 5)); }},
        {"appendNU(getUnicode(), 4)", k,
         [](VmString &t, VmString &s) { return answer(t.appendNU(s.getUnicode(), 4)); }},
        {"append(itself)", k, [](VmString &t, VmString &s) { return answer(t.append(s)); }},
        {"appendStr(itself)", k, [](VmString &t, VmString &s) { return answer(t.appendStr(s)); }},
        {"appendHexData(getUtf8())", k,
         [](VmString &t, VmString &s) {
             // The pointer is fetched once and measured, so that the address and the length belong
             // to the same form of the text.
             const char *p = s.getUtf8();
             return answer(t.appendHexData(p, strlen(p)));
         }},
        {"appendEnc(getUtf8(), utf-8)", k,
         [](VmString &t, VmString &s) { return answer(t.appendEnc(s.getUtf8(), "utf-8")); }},
        {"appendEnc(getAnsi(), windows-1252)", k,
         [](VmString &t, VmString &s) { return answer(t.appendEnc(s.getAnsi(), "windows-1252")); }},
        {"appendEnc(text, getString() as charset)", "utf-8",
         [](VmString &t, VmString &s) { return answer(t.appendEnc("x\xC3\xA9", s.getString())); }},
        {"appendRandom(0, getString() as encoding)", "hex",
         [](VmString &t, VmString &s) { return answer(t.appendRandom(0, s.getString())); }},
        {"prepend(getString())", k, [](VmString &t, VmString &s) { return answer(t.prepend(s.getString())); }},
        {"prependW(getUnicode())", k, [](VmString &t, VmString &s) { return answer(t.prependW(s.getUnicode())); }},
        // Comparing and searching.
        {"equals(getString())", k, [](VmString &t, VmString &s) { return answer(t.equals(s.getString())); }},
        {"equalsIgnoreCase(getString())", k,
         [](VmString &t, VmString &s) { return answer(t.equalsIgnoreCase(s.getString())); }},
        {"equalsW(getUnicode())", k, [](VmString &t, VmString &s) { return answer(t.equalsW(s.getUnicode())); }},
        {"equalsIgnoreCaseW(getUnicode())", k,
         [](VmString &t, VmString &s) { return answer(t.equalsIgnoreCaseW(s.getUnicode())); }},
        {"equalsStr(itself)", k, [](VmString &t, VmString &s) { return answer(t.equalsStr(s)); }},
        {"equalsIgnoreCaseStr(itself)", k, [](VmString &t, VmString &s) { return answer(t.equalsIgnoreCaseStr(s)); }},
        {"compareStr(itself)", k, [](VmString &t, VmString &s) { return answer(t.compareStr(s)); }},
        {"beginsWith(getString())", k, [](VmString &t, VmString &s) { return answer(t.beginsWith(s.getString())); }},
        {"beginsWithStr(itself)", k, [](VmString &t, VmString &s) { return answer(t.beginsWithStr(s)); }},
        {"beginsWithW(getUnicode())", k,
         [](VmString &t, VmString &s) { return answer(t.beginsWithW(s.getUnicode())); }},
        {"endsWith(getString())", k, [](VmString &t, VmString &s) { return answer(t.endsWith(s.getString())); }},
        {"endsWithStr(itself)", k, [](VmString &t, VmString &s) { return answer(t.endsWithStr(s)); }},
        {"endsWithW(getUnicode())", k, [](VmString &t, VmString &s) { return answer(t.endsWithW(s.getUnicode())); }},
        {"indexOf(getString())", k, [](VmString &t, VmString &s) { return answer(t.indexOf(s.getString())); }},
        {"indexOfStr(itself)", k, [](VmString &t, VmString &s) { return answer(t.indexOfStr(s)); }},
        {"indexOfW(getUnicode())", k, [](VmString &t, VmString &s) { return answer(t.indexOfW(s.getUnicode())); }},
        {"containsSubstring(getString())", k,
         [](VmString &t, VmString &s) { return answer(t.containsSubstring(s.getString())); }},
        {"containsSubstringNoCase(getString())", k,
         [](VmString &t, VmString &s) { return answer(t.containsSubstringNoCase(s.getString())); }},
        {"containsSubstringW(getUnicode())", k,
         [](VmString &t, VmString &s) { return answer(t.containsSubstringW(s.getUnicode())); }},
        {"containsSubstringNoCaseW(getUnicode())", k,
         [](VmString &t, VmString &s) { return answer(t.containsSubstringNoCaseW(s.getUnicode())); }},
        {"containsAnyOf(getString())", k,
         [](VmString &t, VmString &s) { return answer(t.containsAnyOf(s.getString())); }},
        {"matches(getString())", k, [](VmString &t, VmString &s) { return answer(t.matches(s.getString())); }},
        {"matchesNoCase(getString())", k,
         [](VmString &t, VmString &s) { return answer(t.matchesNoCase(s.getString())); }},
        {"matchesStr(itself)", k, [](VmString &t, VmString &s) { return answer(t.matchesStr(s)); }},
        {"matchesW(getUnicode())", k, [](VmString &t, VmString &s) { return answer(t.matchesW(s.getUnicode())); }},
        {"matchesNoCaseW(getUnicode())", k,
         [](VmString &t, VmString &s) { return answer(t.matchesNoCaseW(s.getUnicode())); }},
        // Editing.
        {"replaceAllOccurances(getString() x2)", k,
         [](VmString &t, VmString &s) {
             // Search text and replacement are one pointer into the text being edited. A call that
             // starts to edit before it has read both would go on with changed bytes.
             const char *p = s.getString();
             return answer(t.replaceAllOccurances(p, p));
         }},
        {"replaceFirstOccurance(getString() x2)", k,
         [](VmString &t, VmString &s) {
             const char *p = s.getString();
             return answer(t.replaceFirstOccurance(p, p));
         }},
        {"replaceAllOccurancesNoCase(getString() x2)", k,
         [](VmString &t, VmString &s) {
             const char *p = s.getString();
             return answer(t.replaceAllOccurancesNoCase(p, p));
         }},
        {"replaceFirstOccuranceNoCase(getString() x2)", k,
         [](VmString &t, VmString &s) {
             const char *p = s.getString();
             return answer(t.replaceFirstOccuranceNoCase(p, p));
         }},
        {"replaceAllOccurancesW(getUnicode() x2)", k,
         [](VmString &t, VmString &s) {
             const wchar_t *p = s.getUnicode();
             return answer(t.replaceAllOccurancesW(p, p));
         }},
        {"replaceFirstOccuranceW(getUnicode() x2)", k,
         [](VmString &t, VmString &s) {
             const wchar_t *p = s.getUnicode();
             return answer(t.replaceFirstOccuranceW(p, p));
         }},
        {"replaceAll(itself, itself)", k, [](VmString &t, VmString &s) { return answer(t.replaceAll(s, s)); }},
        {"replaceFirst(itself, itself)", k, [](VmString &t, VmString &s) { return answer(t.replaceFirst(s, s)); }},
        {"replaceAllOccurancesBetween(getString() x4)", k,
         [](VmString &t, VmString &s) {
             // Begin mark, end mark, search text and replacement are all the same pointer here. In
             // the next case only the replacement is: the a inside <au> becomes the whole text, so
             // the string grows while its own text is still the source.
             const char *p = s.getString();
             return answer(t.replaceAllOccurancesBetween(p, p, p, p));
         }},
        {"replaceAllOccurancesBetween(<, >, a, getString())", k,
         [](VmString &t, VmString &s) { return answer(t.replaceAllOccurancesBetween("<", ">", "a", s.getString())); }},
        {"replaceAllOccurancesBetweenW(getUnicode() x4)", k,
         [](VmString &t, VmString &s) {
             const wchar_t *p = s.getUnicode();
             return answer(t.replaceAllOccurancesBetweenW(p, p, p, p));
         }},
        {"removeAll(itself)", k, [](VmString &t, VmString &s) { return answer(t.removeAll(s)); }},
        {"removeFirst(itself)", k, [](VmString &t, VmString &s) { return answer(t.removeFirst(s)); }},
        {"removeDelimited(getString(), a)", k,
         [](VmString &t, VmString &s) {
             // The call gives no answer to compare, so the entry returns an empty string and the
             // final state alone decides. The other entries that return an empty string work the
             // same way.
             t.removeDelimited(s.getString(), "a", false);
             return std::string();
         }},
        {"removeDelimited(c, getString())", k,
         [](VmString &t, VmString &s) {
             t.removeDelimited("c", s.getString(), true);
             return std::string();
         }},
        {"removeDelimited(getString() x2)", "<a><b>",
         [](VmString &t, VmString &s) {
             // Both marks are the whole text, so after the begin mark has matched at index 0 there
             // is nothing left in which an end mark could be found.
             const char *p = s.getString();
             t.removeDelimited(p, p, true);
             return std::string();
         }},
        {"chopAtStr(itself)", k,
         [](VmString &t, VmString &s) {
             // The mark is the whole text and matches at index 0, so the cut falls on the very
             // storage the mark is read from.
             t.chopAtStr(s);
             return std::string();
         }},
        {"chopAtStr(getString())", k,
         [](VmString &t, VmString &s) {
             t.chopAtStr(s.getString());
             return std::string();
         }},
        {"getDelimited(getString() x3)", k,
         [](VmString &t, VmString &s) {
             // The result is a string of its own that takeText deletes, and a null result is
             // summed up as (null).
             const char *p = s.getString();
             return takeText(t.getDelimited(p, p, p));
         }},
        {"getDelimited(null, <, getString())", k,
         [](VmString &t, VmString &s) { return takeText(t.getDelimited(nullptr, "<", s.getString())); }},
        {"getDelimitedW(getUnicode() x3)", k,
         [](VmString &t, VmString &s) {
             const wchar_t *p = s.getUnicode();
             return takeText(t.getDelimitedW(p, p, p));
         }},
        // Returned bytes and lists.
        {"getEnc(getString())", "utf-8", [](VmString &t, VmString &s) { return answer(t.getEnc(s.getString())); }},
        {"getEnc(getEnc())", "utf-8", [](VmString &t, VmString &s) { return answer(t.getEnc(s.getEnc("ansi"))); }},
        {"getEncW(getUnicode())", "utf-8",
         [](VmString &t, VmString &s) { return answer(t.getEncW(s.getUnicode())); }},
        {"split2(getString())", k, [](VmString &t, VmString &s) { return listOf(t.split2(s.getString(), false, false, true)); }},
        {"split2W(getUnicode())", k,
         [](VmString &t, VmString &s) { return listOf(t.split2W(s.getUnicode(), false, false, true)); }},
        {"tokenize(getString())", k, [](VmString &t, VmString &s) { return listOf(t.tokenize(s.getString())); }},
        {"tokenizeW(getUnicode())", k, [](VmString &t, VmString &s) { return listOf(t.tokenizeW(s.getUnicode())); }},
    };

    // The encoders and decoders given their own text as the charset name.
#define VM_SELF_CHARSET_CASES(NAME)                                                                                    \
    calls.push_back({#NAME "(getString())", "utf-8", [](VmString &t, VmString &s) {                                    \
                         t.NAME(s.getString());                                                                        \
                         return std::string();                                                                         \
                     }});                                                                                              \
    calls.push_back({#NAME "W(getUnicode())", "utf-8", [](VmString &t, VmString &s) {                                  \
                         t.NAME##W(s.getUnicode());                                                                    \
                         return std::string();                                                                         \
                     }});
    // Each use adds two cases, the char call and its W twin. The text utf-8 is both the data to
    // convert and the name of the charset to convert through, so a call that overwrote its text
    // first would look up the converted text instead, for base64Encode dXRmLTg=.
    VM_SELF_CHARSET_CASES(base64Encode)
    VM_SELF_CHARSET_CASES(base64Decode)
    VM_SELF_CHARSET_CASES(qpEncode)
    VM_SELF_CHARSET_CASES(qpDecode)
    VM_SELF_CHARSET_CASES(hexEncode)
    VM_SELF_CHARSET_CASES(hexDecode)
    VM_SELF_CHARSET_CASES(urlEncode)
    VM_SELF_CHARSET_CASES(urlDecode)
#undef VM_SELF_CHARSET_CASES

    // Files named by the text itself, and the text as the charset.
    const std::string *in = &files.readPath;
    // Pointers to the paths, which the lambdas capture by value. They lead into the caller's
    // StrFiles and so stay good after this function has returned, which a captured reference to a
    // local would not.
    const std::string *out = &files.writePath;
    // The text is the path and is replaced by what the file holds, so the path has to be read
    // before the old text goes.
    calls.push_back({"loadFile(getString(), utf-8)", in->c_str(),
                     [](VmString &t, VmString &s) { return answer(t.loadFile(s.getString(), "utf-8")); }});
    calls.push_back({"loadFileW(getUnicode(), utf-8)", in->c_str(),
                     [](VmString &t, VmString &s) { return answer(t.loadFileW(s.getUnicode(), L"utf-8")); }});
    // Here the text is the charset name. It is needed to decode the file and is replaced by the
    // decoded result.
    calls.push_back({"loadFile(path, getString())", "utf-8",
                     [in](VmString &t, VmString &s) { return answer(t.loadFile(in->c_str(), s.getString())); }});
    // The string saves its own text to the file which that text names, so the file should hold its
    // own path. With the Utf8 flag off the name arrives as Windows-1252 bytes.
    calls.push_back({"saveToFile(getString(), utf-8)", out->c_str(), [out](VmString &t, VmString &s) {
                         bool ok = t.saveToFile(s.getString(), "utf-8");
                         // The file's content is part of the answer, so two runs that both return
                         // true but write different bytes still count as different.
                         return answer(ok) + apitest::readFile(*out);
                     }});
    calls.push_back({"saveToFileW(getUnicode(), utf-8)", out->c_str(), [out](VmString &t, VmString &s) {
                         bool ok = t.saveToFileW(s.getUnicode(), L"utf-8");
                         return answer(ok) + apitest::readFile(*out);
                     }});
    // The text serves as charset and as content: what is written is the word utf-8 itself.
    calls.push_back({"saveToFile(path, getString())", "utf-8", [out](VmString &t, VmString &s) {
                         bool ok = t.saveToFile(out->c_str(), s.getString());
                         return answer(ok) + apitest::readFile(*out);
                     }});
    return calls;
}

TEST(SelfArguments, VmStringAsWithACopy)
{
    // The guard stands before the first change, because the code page and the 4-byte switch apply
    // to the whole process and not to one string.
    apitest::SettingsGuard guard;
    velmora::Psdk::setAnsiCodePage(1252);
    // Declared before cases and so destroyed after it, since some entries point to the paths in
    // it.
    StrFiles files;
    std::vector<SelfArgCase<VmString>> cases;
    for (const StrCall &c : stringCalls(files)) {
        // Each call is run under two flag settings and five form settings, ten cases in all.
        for (bool flag : {true, false}) {
            for (Forms f : {Forms::utf8Only, Forms::ansiOnly, Forms::all, Forms::allModified, Forms::allSecure}) {
                // Indexed by the value of Forms, so the names must stay in the order of the
                // enumerators and grow with them.
                static const char *const kForms[] = {"UTF-8 form only", "ANSI form only", "every form",
                                                     "every form, 4-byte UTF-8 off", "every form, SecureClear"};
                // A copy for the lambda to own. The table from stringCalls is a temporary that
                // ends with the outer loop, while the cases run after it, so nothing in them may
                // refer to c.
                std::string text = c.text;
                cases.push_back({std::string(c.name) + (flag ? ", Utf8" : ", ANSI") + ", " + kForms[(int)f],
                                 [text, flag, f](VmString &s) { setForms(s, text.c_str(), flag, f); }, c.call});
            }
        }
    }
    expectSelfArgsAsCopies(
        cases, [] { return std::unique_ptr<VmString>(new VmString()); },
        [](VmString &s) {
            // The flags are part of the state, so a call that gets the text right but loses a
            // setting fails. The text abc with both set reads abc|utf8|secure.
            return std::string(s.getUtf8()) + (s.get_Utf8() ? "|utf8" : "|ansi") +
                   (s.get_SecureClear() ? "|secure" : "");
        });
}

// A removeDelimited mark given as the string's own text is read whatever form the text is in,
// and by the Utf8 flag as every other char* argument is.
TEST(SelfArguments, VmStringRemoveDelimitedReadsMarksByTheFlag)
{
    apitest::SettingsGuard guard;
    velmora::Psdk::setAnsiCodePage(1252);
    VmString s;
    // With the flag off, char arguments are read as Windows-1252 although the text below is set
    // from UTF-8.
    s.put_Utf8(false);
    s.setStringUtf8("a \xC3\xA9<x\xC3\xA9> b \xC3\xA9<y\xC3\xA9> c");
    // In the marks E9 stands for the same letter as C3 A9 in the text. Both stretches go together
    // with their marks, and the blanks on either side remain, which gives the double blanks in the
    // expected text.
    s.removeDelimited("\xE9<", "\xE9>", true); // the marks in Windows-1252
    EXPECT_STREQ("a  b  c", s.getUtf8());

    s.put_Utf8(true);
    s.setStringUtf8("a \xC3\xA9<x\xC3\xA9> c");
    // The flag is on now, so the same marks have to be spelled in UTF-8.
    s.removeDelimited("\xC3\xA9<", "\xC3\xA9>", true);
    EXPECT_STREQ("a  c", s.getUtf8());

    // The second call on a string whose UTF-8 form is already built, against the same calls
    // given copies of the marks.
    for (bool flag : {true, false}) {
        SCOPED_TRACE(flag);
        // t is given pointers to its own text while u, set up alike, is given copies. After each
        // round the two must hold the same text.
        VmString t, u;
        for (VmString *v : {&t, &u}) {
            v->put_Utf8(flag);
            // The literal is split because a hex escape takes in all hex digits that follow:
            // joined, the a after A9 would become part of the number.
            v->setStringUtf8("xa-\xC3\xA9"
                             "a-xa-");
            v->getUtf8();
        }
        // The second round starts from whatever the first one left, so the mark is then taken from
        // a text that has already been edited.
        for (int i = 0; i < 2; ++i) {
            t.removeDelimited(t.getString(), "a", false);
            // Copied into a std::string before the call, so the mark does not change when u does.
            std::string mark = u.getString();
            u.removeDelimited(mark.c_str(), "a", false);
            EXPECT_STREQ(u.getUtf8(), t.getUtf8());
        }
    }
}

// A text the ANSI code page cannot hold has its ANSI form built anew at each request; a pointer
// returned before stays valid until the text changes, so two of them can be passed together.
TEST(SelfArguments, VmStringAnsiFormOfTextTheCodePageCannotHold)
{
    apitest::SettingsGuard guard;
    velmora::Psdk::setAnsiCodePage(1252);
    // The same text is set once from wide characters and once from UTF-8, so the ANSI form is
    // derived from a different stored form in each round.
    for (bool wideFirst : {false, true}) {
        SCOPED_TRACE(wideFirst);
        VmString s, copy;
        for (VmString *v : {&s, &copy}) {
            v->put_Utf8(false);
            if (wideFirst)
                v->setStringU(L"ab \u65E5\u672C ab");
            else
                v->setStringUtf8("ab \xE6\x97\xA5\xE6\x9C\xAC ab");
        }
        const char *first = s.getString();
        const char *second = s.getString();
        // On char pointers this compares addresses: the second request must not have put the text
        // somewhere else, or first could not be used beside second below.
        EXPECT_EQ(first, second);
        std::string mark = copy.getString();
        // The two Japanese characters are lost in the ANSI form, so the mark need not match the
        // text at all. What is asserted is that both strings report the same answer and, below,
        // hold the same text.
        EXPECT_EQ(copy.replaceAllOccurances(mark.c_str(), mark.c_str()), s.replaceAllOccurances(first, second));
        EXPECT_STREQ(copy.getUtf8(), s.getUtf8());
    }
}

// ---------------------------------------------------------------------------------------------
// VmByteData

struct BytesFiles {
    // Must stay ahead of the paths, which are built from it in the order of declaration.
    apitest::TempDir dir;
    std::string readPath = dir.file("in.bin");
    std::string writePath = dir.file("out.bin");
    // The length is given because the content starts with a NUL: one NUL, one byte 01 and the
    // seven characters of the rest make 9. Without it the string would be empty.
    BytesFiles() { apitest::writeFile(readPath, std::string("\x00\x01 loaded", 9)); }
};

// Bytes for a case: the text, and a terminating NUL when nul is true (so that the data pointer
// can stand for a C string).
void setBytes(VmByteData &d, const std::string &bytes, bool nul)
{
    d.clear();
    // Added by length, so NULs inside the bytes are kept.
    d.append2(bytes.data(), (unsigned)bytes.size());
    // The NUL is real data and counts in getSize: hex with it is 4 bytes, which the summary shows
    // as 68657800.
    if (nul)
        d.appendChar(0);
}

// For an empty object no data pointer is asked for; hexOf reads nothing when n is 0, so null is
// fine there and the summary is an empty string.
std::string bytesState(VmByteData &d) { return hexOf(d.getSize() ? d.getData() : nullptr, d.getSize()); }

TEST(SelfArguments, VmByteDataAsWithACopy)
{
    BytesFiles files;
    // A base64 text long enough that appending its decoding must move the buffer.
    std::string longB64;
    // This gives 8000 characters that decode to 6000 bytes. The object holds 8001 bytes with the
    // NUL and must grow to 14001, while the text being decoded is still in the old buffer.
    for (int i = 0; i < 2000; ++i)
        longB64 += "QUJD";
    struct ByteCall {
        const char *name;
        // Owned here, since the long base64 text and the paths are made at run time.
        std::string bytes;
        // Needed where getData is passed as a C string, because the bytes alone have no end mark.
        // The entries that use to_s, to_ws or an explicit size leave it false.
        bool nul;
        std::function<std::string(VmByteData &t, VmByteData &s)> call;
    };
    const std::string *in = &files.readPath;
    const std::string *out = &files.writePath;
    std::vector<ByteCall> calls = {
        {"append(itself)", "abc", false, [](VmByteData &t, VmByteData &s) { return answer(t.append(s)); }},
        {"append2(getData(), getSize())", "abcdef", false,
         [](VmByteData &t, VmByteData &s) { return answer(t.append2(s.getData(), s.getSize())); }},
        {"append2(getDataAt(1), 2)", "abcdef", false,
         [](VmByteData &t, VmByteData &s) { return answer(t.append2(s.getDataAt(1), 2)); }},
        {"appendStr(getData())", "abc", true,
         [](VmByteData &t, VmByteData &s) { return answer(t.appendStr((const char *)s.getData())); }},
        {"appendStr(to_s())", "abc", false, [](VmByteData &t, VmByteData &s) { return answer(t.appendStr(s.to_s())); }},
        {"appendRange(itself, 1, 2)", "abcdef", false,
         [](VmByteData &t, VmByteData &s) { return answer(t.appendRange(s, 1, 2)); }},
        {"appendEncoded(getData(), base64)", longB64, true,
         [](VmByteData &t, VmByteData &s) { return answer(t.appendEncoded((const char *)s.getData(), "base64")); }},
        {"appendEncoded(getData(), hex)", "414243", true,
         [](VmByteData &t, VmByteData &s) { return answer(t.appendEncoded((const char *)s.getData(), "hex")); }},
        {"appendEncoded(to_s(), hex)", "414243", false,
         [](VmByteData &t, VmByteData &s) { return answer(t.appendEncoded(s.to_s(), "hex")); }},
        {"appendEncoded(text, getData() as encoding)", "hex", true,
         [](VmByteData &t, VmByteData &s) { return answer(t.appendEncoded("4142", (const char *)s.getData())); }},
        {"appendEncodedW(to_ws(), hex)", "414243", false,
         [](VmByteData &t, VmByteData &s) { return answer(t.appendEncodedW(s.to_ws("utf-8"), L"hex")); }},
        {"appendStrW(to_ws(), utf-8)", "abc\xC3\xA9", false,
         [](VmByteData &t, VmByteData &s) { return answer(t.appendStrW(s.to_ws("utf-8"), L"utf-8")); }},
        {"equals(itself)", "abc", false, [](VmByteData &t, VmByteData &s) { return answer(t.equals(s)); }},
        {"equals2(getData())", "abc", false,
         [](VmByteData &t, VmByteData &s) { return answer(t.equals2(s.getData(), s.getSize())); }},
        {"beginsWith(itself)", "abc", false, [](VmByteData &t, VmByteData &s) { return answer(t.beginsWith(s)); }},
        {"beginsWith2(getData(), 2)", "abc", false,
         [](VmByteData &t, VmByteData &s) { return answer(t.beginsWith2(s.getData(), 2)); }},
        {"findBytes(itself)", "abc", false, [](VmByteData &t, VmByteData &s) { return answer(t.findBytes(s)); }},
        {"findBytes2(getDataAt(1), 2)", "abcbc", false,
         [](VmByteData &t, VmByteData &s) { return answer(t.findBytes2(s.getDataAt(1), 2)); }},
        {"borrowData(getData(), getSize())", "abcdef", false,
         [](VmByteData &t, VmByteData &s) {
             // The memory to borrow is the object's own buffer, so a call that released its old
             // buffer first would be left pointing at freed bytes.
             t.borrowData(s.getData(), s.getSize());
             return std::string();
         }},
        {"borrowData(getDataAt(2), 3)", "abcdef", false,
         [](VmByteData &t, VmByteData &s) {
             // This time the pointer lies inside the buffer and not at its start. From abcdef it
             // selects cde, so the state to expect is 636465.
             t.borrowData(s.getDataAt(2), 3);
             return std::string();
         }},
        {"operator=(itself)", "abc", false,
         [](VmByteData &t, VmByteData &s) {
             // Assigning an object to itself must keep the bytes; clearing the target before
             // copying would empty the source as well.
             t = s;
             return std::string();
         }},
        {"to_ws(to_s() as charset)", "utf-8", false,
         [](VmByteData &t, VmByteData &s) { return utf8Of(t.to_ws(s.to_s())); }},
        {"getEncoded(to_s())", "hex", false,
         [](VmByteData &t, VmByteData &s) { return answer(t.getEncoded(s.to_s())); }},
        {"getEncoded(getData())", "hex", true,
         [](VmByteData &t, VmByteData &s) { return answer(t.getEncoded((const char *)s.getData())); }},
        {"getEncodedW(to_ws())", "hex", false,
         [](VmByteData &t, VmByteData &s) { return utf8Of(t.getEncodedW(s.to_ws("utf-8"))); }},
        {"getEncodedRange(to_s(), 1, 2)", "base64", false,
         [](VmByteData &t, VmByteData &s) { return answer(t.getEncodedRange(s.to_s(), 1, 2)); }},
        {"computeHash(to_s(), hex)", "sha256", false,
         [](VmByteData &t, VmByteData &s) { return answer(t.computeHash(s.to_s(), "hex")); }},
        {"computeHash(sha1, to_s())", "base64", false,
         [](VmByteData &t, VmByteData &s) { return answer(t.computeHash("sha1", s.to_s())); }},
        {"encode(to_s(), out)", "hex", false,
         [](VmByteData &t, VmByteData &s) {
             VmString o;
             bool ok = t.encode(s.to_s(), o);
             // The encoded text goes into a separate string, so it is added to the answer. The
             // bytes of hex written in hex are 686578.
             return answer(ok) + o.getUtf8();
         }},
        {"loadFile(getData())", *in, true,
         [](VmByteData &t, VmByteData &s) { return answer(t.loadFile((const char *)s.getData())); }},
        {"loadFileW(to_ws())", *in, false,
         [](VmByteData &t, VmByteData &s) { return answer(t.loadFileW(s.to_ws("utf-8"))); }},
        {"saveFile(getData())", *out, true,
         [out](VmByteData &t, VmByteData &s) {
             // The data is the path together with its NUL, so the file should hold one byte more
             // than the path has.
             bool ok = t.saveFile((const char *)s.getData());
             return answer(ok) + apitest::readFile(*out);
         }},
        {"saveFileW(to_ws())", *out, false,
         [out](VmByteData &t, VmByteData &s) {
             bool ok = t.saveFileW(s.to_ws("utf-8"));
             return answer(ok) + apitest::readFile(*out);
         }},
        {"appendFile(getData())", *out, true,
         [out](VmByteData &t, VmByteData &s) {
             // The bytes that name the file are also the ones added to it.
             bool ok = t.appendFile((const char *)s.getData());
             return answer(ok) + apitest::readFile(*out);
         }},
        {"appendFileW(to_ws())", *out, false,
         [out](VmByteData &t, VmByteData &s) {
             bool ok = t.appendFileW(s.to_ws("utf-8"));
             return answer(ok) + apitest::readFile(*out);
         }},
    };
    std::vector<SelfArgCase<VmByteData>> cases;
    // Bytes have neither a flag nor several forms, so each call makes a single case.
    for (const ByteCall &c : calls) {
        std::string bytes = c.bytes;
        bool nul = c.nul;
        std::string path = *out;
        cases.push_back({c.name,
                         [bytes, nul, path](VmByteData &d) {
                             // The file a writing case appends to starts empty for each run.
                             apitest::writeFile(path, "");
                             setBytes(d, bytes, nul);
                         },
                         c.call});
    }
    // The state is compared as hex, which makes a lost or added NUL visible.
    expectSelfArgsAsCopies(
        cases, [] { return std::unique_ptr<VmByteData>(new VmByteData()); }, bytesState);
}

// takeByteData of itself keeps the bytes (the copy case would empty the source instead).
TEST(SelfArguments, VmByteDataTakesNothingFromItself)
{
    VmByteData d;
    d.appendStr("abc");
    // Target and source are one object here: a take that dropped the target's bytes first would
    // have nothing left to take.
    d.takeByteData(d);
    EXPECT_EQ("616263", bytesState(d));
}

// ---------------------------------------------------------------------------------------------
// The string-builder and binary-data handles in their three text families

using apitest::ChOf;
using apitest::Lit;
using apitest::useUtf8;

// Three overloads, so that the templated tables can sum up a returned text of any of the three
// character types in the same call.
std::string textOf(const char *s) { return answer(s); }
std::string textOf(const wchar_t *s) { return apitest::quotedUtf8(s); }
std::string textOf(const char16_t *s) { return apitest::quotedUtf8(s); }

// One table serves the char, wide and UTF-16 builders. The character type follows from Builder,
// and setup and summary go through UTF-8, so the cases are written once.
template <class Builder>
void runBuilderCases()
{
    typedef ChOf<Builder> Ch;
    // Makes a literal in the builder's character type. The object returned owns the text, so a
    // pointer from c_str may be used within the same call expression but not kept beyond it.
    auto L = [](const char *s) { return Lit<Ch>::of(s); };
    apitest::TempDir dir;
    apitest::writeFile(dir.file("in.txt"), "loaded \xC3\xA9");
    std::string inPath = dir.file("in.txt");
    std::string outPath = dir.file("out.txt");
    // Counted in characters, ab stands at 0 and again at 7, the accented letter at 2, < at 3 and >
    // at 6. The getRange arguments below rely on these places.
    const char *k = "ab\xC3\xA9<cd>ab";
    typedef std::function<std::string(Builder &, Builder &)> Call;
    struct C {
        const char *name;
        std::string text;
        Call call;
    };
    // Where two getters appear in one call, the object holds two result texts at the same time and
    // the second must not overwrite the first. Replace puts the whole text in place of both ab, so
    // 9 characters become 5 + 18 = 23.
    std::vector<C> calls = {
        {"SetString(getAsString())", k, [](Builder &t, Builder &s) { return answer(t.SetString(s.getAsString())); }},
        {"Append(getAsString())", k, [](Builder &t, Builder &s) { return answer(t.Append(s.getAsString())); }},
        {"AppendLine(getAsString())", k,
         [](Builder &t, Builder &s) { return answer(t.AppendLine(s.getAsString(), true)); }},
        {"AppendSb(itself)", k, [](Builder &t, Builder &s) { return answer(t.AppendSb(s)); }},
        {"Prepend(getAsString())", k, [](Builder &t, Builder &s) { return answer(t.Prepend(s.getAsString())); }},
        {"InsertAt(1, getAsString())", k,
         [](Builder &t, Builder &s) { return answer(t.InsertAt(1, s.getAsString())); }},
        {"Replace(getRange(0, 2), getAsString())", k,
         [](Builder &t, Builder &s) { return answer(t.Replace(s.getRange(0, 2), s.getAsString())); }},
        {"ReplaceNoCase(getRange(0, 2), getAsString())", k,
         [](Builder &t, Builder &s) { return answer(t.ReplaceNoCase(s.getRange(0, 2), s.getAsString())); }},
        {"ReplaceFirst(getAsString(), getAsString())", k,
         [](Builder &t, Builder &s) { return answer(t.ReplaceFirst(s.getAsString(), s.getAsString())); }},
        {"ReplaceAllBetween(getRange x2, getAsString())", k,
         [](Builder &t, Builder &s) {
             // Three results of one object are alive at once: the marks < and > and the whole text
             // as the replacement for what lies between them.
             return answer(t.ReplaceAllBetween(s.getRange(3, 1), s.getRange(6, 1), s.getAsString(), false));
         }},
        {"Contains(getRange())", k, [](Builder &t, Builder &s) { return answer(t.Contains(s.getRange(1, 3), true)); }},
        {"StartsWith(getAsString())", k,
         [](Builder &t, Builder &s) { return answer(t.StartsWith(s.getAsString(), false)); }},
        {"EndsWith(getAsString())", k,
         [](Builder &t, Builder &s) { return answer(t.EndsWith(s.getAsString(), true)); }},
        {"ContentsEqual(getAsString())", k,
         [](Builder &t, Builder &s) { return answer(t.ContentsEqual(s.getAsString(), true)); }},
        {"ContentsEqualSb(itself)", k, [](Builder &t, Builder &s) { return answer(t.ContentsEqualSb(s, false)); }},
        {"IndexOf(getRange())", k, [](Builder &t, Builder &s) { return answer(t.IndexOf(s.getRange(2, 3))); }},
        {"DecodeAndAppend(getAsString(), hex, utf-8)", "41C3A9",
         [L](Builder &t, Builder &s) {
             // The text is its own hex input: 41 C3 A9 decodes to an A and an accented e, which
             // are added behind the six digits.
             return answer(t.DecodeAndAppend(s.getAsString(), L("hex").c_str(), L("utf-8").c_str()));
         }},
        {"DecodeAndAppend(text, getAsString() as encoding, utf-8)", "hex",
         [L](Builder &t, Builder &s) {
             // The text names the encoding. 4142 decodes to AB, so the builder should end as
             // hexAB.
             return answer(t.DecodeAndAppend(L("4142").c_str(), s.getAsString(), L("utf-8").c_str()));
         }},
        {"DecodeAndAppend(text, hex, getAsString() as charset)", "utf-8",
         [L](Builder &t, Builder &s) {
             // The charset name is read from the text that is about to grow, here from utf-8 to
             // utf-8AB.
             return answer(t.DecodeAndAppend(L("4142").c_str(), L("hex").c_str(), s.getAsString()));
         }},
        {"AppendEncoded(bytes, getAsString())", "hex",
         [](Builder &t, Builder &s) {
             // The bytes come from a separate object, so the encoding name is the only argument
             // taken from the builder. The result should be hex4142.
             VmByteData d;
             d.appendStr("AB");
             return answer(t.AppendEncoded(d, s.getAsString()));
         }},
        {"getEncoded(getAsString(), getRange())", "hex",
         [](Builder &t, Builder &s) { return textOf(t.getEncoded(s.getAsString(), s.getRange(2, 1))); }},
        {"LoadFile(getAsString(), utf-8)", inPath,
         [L](Builder &t, Builder &s) { return answer(t.LoadFile(s.getAsString(), L("utf-8").c_str())); }},
        {"WriteFile(getAsString(), utf-8)", outPath,
         [L, outPath](Builder &t, Builder &s) {
             // The builder writes its text to the file of that name, so the file should contain
             // its own path; reading it back makes the bytes part of the answer.
             bool ok = t.WriteFile(s.getAsString(), L("utf-8").c_str(), false);
             return answer(ok) + apitest::readFile(outPath);
         }},
    };
    std::vector<SelfArgCase<Builder>> cases;
    for (const C &c : calls) {
        std::string text = c.text;
        cases.push_back({c.name,
                         [text, L](Builder &b) {
                             // Comes before SetString, because for char builders the setting
                             // decides how the bytes of the text below are read, and they are
                             // UTF-8.
                             useUtf8(b);
                             b.SetString(L(text.c_str()).c_str());
                         },
                         c.call});
    }
    expectSelfArgsAsCopies(
        cases, [] { return std::unique_ptr<Builder>(new Builder()); },
        [](Builder &b) {
            // The state is read into a string outside the builder, which gives UTF-8 for all three
            // character types.
            VmString s;
            b.GetAsString(s);
            return std::string(s.getUtf8());
        });
}

// The counterpart for binary data. The object starts from bytes, and its text arguments come from
// its own getString, getEncoded or getTextChunk, read mostly as UTF-8.
template <class BinData>
void runBinDataCases()
{
    typedef ChOf<BinData> Ch;
    auto L = [](const char *s) { return Lit<Ch>::of(s); };
    apitest::TempDir dir;
    std::string inPath = dir.file("in.bin");
    std::string outPath = dir.file("out.bin");
    apitest::writeFile(inPath, "loaded");
    typedef std::function<std::string(BinData &, BinData &)> Call;
    struct C {
        const char *name;
        std::string bytes;
        Call call;
    };
    std::vector<C> calls = {
        {"AppendBd(itself)", "abc", [](BinData &t, BinData &s) { return answer(t.AppendBd(s)); }},
        {"ContentsEqual(itself)", "abc", [](BinData &t, BinData &s) { return answer(t.ContentsEqual(s)); }},
        {"FindBytes(itself)", "abc", [](BinData &t, BinData &s) { return answer(t.FindBytes(s, 0)); }},
        {"AppendEncoded(getEncoded(hex), hex)", "abc",
         [L](BinData &t, BinData &s) {
             // The bytes abc come out as 616263 and are decoded back onto the end, so the state
             // should read 616263616263.
             return answer(t.AppendEncoded(s.getEncoded(L("hex").c_str()), L("hex").c_str()));
         }},
        {"AppendEncoded(getString() x2)", "hex",
         [L](BinData &t, BinData &s) {
             // Two results of the same object are passed together, one as the data and one as the
             // encoding name. The word hex is not itself valid hex text, so what counts is that
             // both runs agree.
             auto u = L("utf-8");
             return answer(t.AppendEncoded(s.getString(u.c_str()), s.getString(u.c_str())));
         }},
        {"LoadEncoded(getEncoded(base64), base64)", "abcd",
         [L](BinData &t, BinData &s) {
             // The load replaces the bytes its argument was made from. Since abcd is encoded and
             // decoded again, the state should still be 61626364.
             return answer(t.LoadEncoded(s.getEncoded(L("base64").c_str()), L("base64").c_str()));
         }},
        {"AppendEncodedChunk(getEncoded(hex), hex, 1, 2)", "abcd",
         [L](BinData &t, BinData &s) {
             // The chunk starts at index 1 and is 2 long: in the hex text 61626364 those are the
             // digits 1 and 6, which lie across two bytes and decode to the single byte 16.
             return answer(t.AppendEncodedChunk(s.getEncoded(L("hex").c_str()), L("hex").c_str(), 1, 2));
         }},
        {"AppendString(getString(), utf-8)", "ab\xC3\xA9",
         [L](BinData &t, BinData &s) {
             // Read and added again in the same charset, the four bytes are doubled:
             // 6162C3A96162C3A9.
             auto u = L("utf-8");
             return answer(t.AppendString(s.getString(u.c_str()), u.c_str()));
         }},
        {"AppendString(text, getString() as charset)", "utf-16le",
         [L](BinData &t, BinData &s) {
             // The bytes spell the charset name that decides how the x is stored; in utf-16le it
             // is the two bytes 78 00.
             return answer(t.AppendString(L("x").c_str(), s.getString(L("utf-8").c_str())));
         }},
        {"AppendBom(getString())", "utf-8",
         [L](BinData &t, BinData &s) { return answer(t.AppendBom(s.getString(L("utf-8").c_str()))); }},
        {"FindString(getTextChunk(), 0, utf-8)", "abcbc",
         [L](BinData &t, BinData &s) {
             // From index 3 two characters are taken, bc. The search starts at 0, so it should
             // meet the earlier bc at 1 and not the one the text was taken from.
             auto u = L("utf-8");
             return answer(t.FindString(s.getTextChunk(3, 2, u.c_str()), 0, u.c_str()));
         }},
        {"getEncoded(getString())", "base64",
         [L](BinData &t, BinData &s) { return textOf(t.getEncoded(s.getString(L("utf-8").c_str()))); }},
        {"getString(getString())", "utf-8",
         [L](BinData &t, BinData &s) { return textOf(t.getString(s.getString(L("utf-8").c_str()))); }},
        {"getHash(getString(), hex)", "sha256",
         [L](BinData &t, BinData &s) { return textOf(t.getHash(s.getString(L("utf-8").c_str()), L("hex").c_str())); }},
        {"LoadFile(getString())", inPath,
         [L](BinData &t, BinData &s) { return answer(t.LoadFile(s.getString(L("utf-8").c_str()))); }},
        {"AppendFile(getString())", inPath,
         [L](BinData &t, BinData &s) { return answer(t.AppendFile(s.getString(L("utf-8").c_str()))); }},
        {"WriteFile(getString())", outPath,
         [L, outPath](BinData &t, BinData &s) {
             bool ok = t.WriteFile(s.getString(L("utf-8").c_str()));
             return answer(ok) + apitest::readFile(outPath);
         }},
        {"WriteAppendFile(getString())", outPath,
         [L, outPath](BinData &t, BinData &s) {
             // The file is emptied by the setup below, so after the call it should hold the
             // object's bytes once.
             bool ok = t.WriteAppendFile(s.getString(L("utf-8").c_str()));
             return answer(ok) + apitest::readFile(outPath);
         }},
    };
    std::vector<SelfArgCase<BinData>> cases;
    for (const C &c : calls) {
        std::string bytes = c.bytes;
        cases.push_back({c.name,
                         [bytes, outPath](BinData &b) {
                             // Without this WriteAppendFile would add to what an earlier run had
                             // written, and the two runs being compared would read back different
                             // files.
                             apitest::writeFile(outPath, "");
                             useUtf8(b);
                             // The object comes new from the factory, so appending is enough to
                             // load it, and no charset touches the bytes.
                             b.AppendBinary2(bytes.data(), (unsigned)bytes.size());
                         },
                         c.call});
    }
    expectSelfArgsAsCopies(
        cases, [] { return std::unique_ptr<BinData>(new BinData()); },
        [L](BinData &b) {
            VmString s;
            // Shown in hex, so that bytes which are not text, such as the 00 of a UTF-16
            // character, can be compared as a string.
            b.GetEncoded(L("hex").c_str(), s);
            return std::string(s.getUtf8());
        });
}

} // namespace

// One test for each family, so that a failure names the character type it belongs to.
TEST(SelfArguments, VmStringBuilderAsWithACopy) { runBuilderCases<VmStringBuilder>(); }

TEST(SelfArguments, VmStringBuilderWAsWithACopy) { runBuilderCases<VmStringBuilderW>(); }

TEST(SelfArguments, VmStringBuilderUAsWithACopy) { runBuilderCases<VmStringBuilderU>(); }

// The stored bytes are alike in the three families; what differs is the type of the paths,
// encoding names and charset names passed in and of the texts returned.
TEST(SelfArguments, VmBinDataAsWithACopy) { runBinDataCases<VmBinData>(); }

TEST(SelfArguments, VmBinDataWAsWithACopy) { runBinDataCases<VmBinDataW>(); }

TEST(SelfArguments, VmBinDataUAsWithACopy) { runBinDataCases<VmBinDataU>(); }
