// Firebase put/patch events, the record search and the named templates, through the public
// JSON handle. The recorded event stream is checked against a Python reference that applies
// the same events (data/firebase/apply_events.py).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/TestTools.h"
#include "api/VmSettings.h"
#include "api/VmString.h"
#include "json/VmJsonArray.h"
#include "json/VmJsonObject.h"
#include "common/TestSkip.h"

namespace {

// The path is later pasted between single quotes into a shell command, so neither the directory
// nor the name may hold a single quote.
std::string dataFile(const char *name) { return std::string(VELMORA_TEST_DATA_DIR) + "/firebase/" + name; }

// A null from emit() becomes the text "<null>", since a std::string must not be built from a null
// pointer. No emitted JSON equals that text, so a failed emission shows up as a plain mismatch.
std::string emitOf(VmJsonObject &j)
{
    const char *t = j.emit();
    return t ? t : "<null>";
}

// gtest builds a new fixture for each TEST_F, so every test starts with its own j and nothing
// carries over from the test before.
class JsonFirebase : public ::testing::Test {
protected:
    void SetUp() override { j.put_Utf8(true); }
    bool put(const char *path, const char *value) { return j.FirebasePut(path, value); }
    bool event(const char *name, const char *data) { return j.FirebaseApplyEvent(name, data); }
    VmJsonObject j;
};

TEST_F(JsonFirebase, PutAtTheRootReplacesOrEmpties)
{
    ASSERT_TRUE(j.Load("{\"old\":1}"));
    EXPECT_TRUE(put("/", "{\"a\":{\"b\":2}}"));
    EXPECT_EQ("{\"a\":{\"b\":2}}", emitOf(j));
    EXPECT_TRUE(put("/", "null"));
    EXPECT_EQ("{}", emitOf(j));
    // The root is {} here, so the put has to create a before it can set b in it.
    EXPECT_TRUE(put("/a/b", "5"));
    EXPECT_EQ("{\"a\":{\"b\":5}}", emitOf(j));
    // Anything but an object empties the location: an array cannot become the object.
    EXPECT_TRUE(put("", "[{\"inner\":1}]"));
    EXPECT_EQ("{}", emitOf(j));
    ASSERT_TRUE(j.Load("{\"a\":1}"));
    // The data member is a JSON string whose text merely looks like an object. Inside an event it
    // stays a string, so it cannot become the root and the root is emptied. The put in the first
    // lines of this test passes the bare text of an object instead, and that is parsed.
    EXPECT_TRUE(event("put", "{\"path\":\"/\",\"data\":\"{\\\"x\\\":1}\"}"));
    EXPECT_EQ("{}", emitOf(j));
    EXPECT_TRUE(event("put", "{\"path\":\"/\",\"data\":{\"x\":{\"y\":[1]}}}"));
    EXPECT_EQ("{\"x\":{\"y\":[1]}}", emitOf(j));
}

// FirebasePut gets bare text and has to work out the kind of value itself. Text that does not
// parse as the kind its first character suggests is stored as a string, so the document emitted
// afterwards is still valid JSON.
TEST_F(JsonFirebase, PutKindsFromText)
{
    struct Row {
        const char *value;
        const char *emitted;  // the member v as emitted
        // What JsonTypeOf gives for the stored member: in these rows 1 goes with strings, 2 with
        // numbers, 3 with the object, 4 with the array and 5 with true.
        int type;
    } rows[] = {
        {"", "\"\"", 1},
        {"\"quoted\"", "\"quoted\"", 1},
        {"  \"a\\\"b\"  ", "\"a\\\"b\"", 1},
        {"\"a\"b\"", "\"a\\\"b\"", 1},       // a bare quote inside: escaped, still valid JSON
        {"\"unterminated", "\"\\\"unterminated\"", 1},
        {"true", "true", 5},
        {"12.5", "12.5", 2},
        {"-3e2", "-3e2", 2},
        {"1.2.3", "\"1.2.3\"", 1},           // not a number: a string, never a bad token
        {"-", "\"-\"", 1},
        {"[1,\"x\",{\"k\":null}]", "[1,\"x\",{\"k\":null}]", 4},
        {"[not json", "\"[not json\"", 1},
        {"{\"o\":[]}", "{\"o\":[]}", 3},
        {"plain text", "\"plain text\"", 1},
    };
    for (const Row &r : rows) {
        // Reloading {} keeps the value of the row before out of this one. The whole document is
        // compared: the row 12.5 must give {"v":12.5}, and -3e2 must come back in the notation it
        // was written in.
        ASSERT_TRUE(j.Load("{}"));
        EXPECT_TRUE(put("v", r.value)) << r.value;
        EXPECT_EQ(std::string("{\"v\":") + r.emitted + "}", emitOf(j)) << r.value;
        EXPECT_EQ(r.type, j.JsonTypeOf("v")) << r.value;
    }
}

TEST_F(JsonFirebase, PutNullRemovesAndCreatesIntermediates)
{
    ASSERT_TRUE(j.Load("{\"a\":{\"b\":1,\"c\":2}}"));
    EXPECT_TRUE(put("/a/b", "null"));
    EXPECT_EQ("{\"a\":{\"c\":2}}", emitOf(j));
    // Nothing exists at /x/y, yet the put succeeds: x is created on the way down and stays behind
    // as an empty object.
    EXPECT_TRUE(put("/x/y", "null"));
    EXPECT_EQ("{\"a\":{\"c\":2},\"x\":{}}", emitOf(j));
}

// Firebase paths are split at slashes while the handle's other paths use its own delimiter. The
// put must leave that delimiter at a dot, or the lookup of root.a at the end would no longer find
// the member.
TEST_F(JsonFirebase, PutKeepsTheDelimiterAndUsesThePrefix)
{
    ASSERT_TRUE(j.Load("{\"root\":{}}"));
    j.put_PathPrefix("root");
    EXPECT_TRUE(put("/a", "1"));
    EXPECT_STREQ(".", j.delimiterChar());
    // With the prefix cleared, root.a is looked up from the top of the document, which proves that
    // the put landed under root.
    j.put_PathPrefix("");
    EXPECT_EQ(1, j.IntOf("root.a"));
}

TEST_F(JsonFirebase, PatchMergesInPlace)
{
    ASSERT_TRUE(j.Load("{\"t\":{\"a\":1,\"b\":{\"x\":1},\"c\":\"s\"}}"));
    // The merge goes one level deep: b is replaced as a whole, so its x is gone. A replaced member
    // keeps its place (a stays first, though it turns from the number 1 into the string "1"), null
    // removes c, and the new members d and e are appended.
    EXPECT_TRUE(j.FirebasePatch("/t", "{\"b\":{\"y\":2},\"d\":[1,2],\"a\":\"1\",\"c\":null,\"e\":false}"));
    EXPECT_EQ("{\"t\":{\"a\":\"1\",\"b\":{\"y\":2},\"d\":[1,2],\"e\":false}}", emitOf(j));
    // The location itself, and a location that does not exist yet.
    EXPECT_TRUE(j.FirebasePatch("/", "{\"top\":1}"));
    EXPECT_TRUE(j.FirebasePatch("new/place", "{\"k\":\"v\"}"));
    EXPECT_EQ(1, j.IntOf("top"));
    EXPECT_STREQ("v", j.stringOf("new.place.k"));
}

// Each error text is read right after the call that failed, before another call can replace it.
// The last check shows that a refused patch changes nothing: s keeps its text, and the absent /t
// is not created either.
TEST_F(JsonFirebase, PatchFailures)
{
    ASSERT_TRUE(j.Load("{\"s\":\"text\"}"));
    EXPECT_FALSE(j.FirebasePatch("/s", "{\"a\":1}"));
    EXPECT_NE(std::string::npos, std::string(j.lastErrorText()).find("Path did not end at a JSON object."));
    EXPECT_FALSE(j.FirebasePatch("/t", "   "));
    EXPECT_NE(std::string::npos, std::string(j.lastErrorText()).find("Patch data is empty."));
    EXPECT_FALSE(j.FirebasePatch("/t", "[1]"));
    EXPECT_NE(std::string::npos, std::string(j.lastErrorText()).find("Expected JSON data for patch."));
    EXPECT_EQ("{\"s\":\"text\"}", emitOf(j));
}

TEST_F(JsonFirebase, EventNames)
{
    ASSERT_TRUE(j.Load("{\"a\":1}"));
    // These two names are accepted and their data is ignored, so the document stays as it was.
    EXPECT_TRUE(event("keep-alive", "null"));
    EXPECT_TRUE(event("rules_debug", "{}"));
    EXPECT_EQ("{\"a\":1}", emitOf(j));
    EXPECT_FALSE(event("cancel", "{\"path\":\"/\",\"data\":null}"));
    EXPECT_NE(std::string::npos, std::string(j.lastErrorText()).find("badEventName"));
    // Blanks around the name and its letter case do not matter for put.
    EXPECT_TRUE(event(" PUT ", "{\"path\":\"/b\",\"data\":2}"));
    EXPECT_EQ(2, j.IntOf("b"));
    // keep-alive in capitals is no keep-alive: a name outside the four.
    EXPECT_FALSE(event("KEEP-ALIVE", "{\"path\":\"/\",\"data\":null}"));
    // An event without a data member differs from one whose data is null: it fails and removes
    // nothing. The final emission shows that no c was created.
    EXPECT_FALSE(event("put", "{\"path\":\"/c\"}"));
    EXPECT_NE(std::string::npos, std::string(j.lastErrorText()).find("No data member found in event."));
    EXPECT_FALSE(event("put", "not json"));
    EXPECT_EQ("{\"a\":1,\"b\":2}", emitOf(j));
}

// The event's data member decides the stored type: a string stays a string whatever its text.
TEST_F(JsonFirebase, EventValuesKeepTheirType)
{
    ASSERT_TRUE(j.Load("{}"));
    EXPECT_TRUE(event("put", "{\"path\":\"/n\",\"data\":\"123\"}"));
    EXPECT_TRUE(event("put", "{\"path\":\"/b\",\"data\":\"true\"}"));
    EXPECT_TRUE(event("put", "{\"path\":\"/o\",\"data\":\"{\\\"x\\\":1}\"}"));
    EXPECT_TRUE(event("put", "{\"path\":\"/q\",\"data\":\"\\\"q\\\"\"}"));
    EXPECT_TRUE(event("put", "{\"path\":\"/s\",\"data\":\" padded \"}"));
    EXPECT_TRUE(event("put", "{\"path\":\"/a\",\"data\":[1,\"2\"]}"));
    EXPECT_TRUE(event("put", "{\"path\":\"/num\",\"data\":7}"));
    for (const char *p : {"n", "b", "o", "q", "s"})
        EXPECT_EQ(1, j.JsonTypeOf(p)) << p;
    EXPECT_EQ(4, j.JsonTypeOf("a"));
    EXPECT_EQ(2, j.JsonTypeOf("num"));
    EXPECT_STREQ("{\"x\":1}", j.stringOf("o"));
    EXPECT_STREQ("\"q\"", j.stringOf("q"));
    EXPECT_STREQ(" padded ", j.stringOf("s"));
    // A patch keeps the types too: n holds its leading zeros, and num, stored as the number 7
    // above, becomes a string.
    EXPECT_TRUE(event("patch", "{\"path\":\"/\",\"data\":{\"n\":\"0042\",\"num\":\"8\"}}"));
    EXPECT_STREQ("0042", j.stringOf("n"));
    EXPECT_EQ(1, j.JsonTypeOf("num"));
}

TEST_F(JsonFirebase, VerboseLogNamesEachStep)
{
    ASSERT_TRUE(j.Load("{\"t\":{\"a\":1}}"));
    j.put_VerboseLogging(true);
    // The patch needs both members: a is already in t and gives the replacing message, b is not
    // and gives the adding one.
    EXPECT_TRUE(event("patch", "{\"path\":\"/t\",\"data\":{\"a\":2,\"b\":\"x\"}}"));
    std::string log = j.lastErrorText();
    for (const char *s : {"firebasePatch", "numPatchMembers", "patchMemberName",
                          "patch member already exists, replacing member...",
                          "patch member does not yet exist, adding new member...", "Success."})
        EXPECT_NE(std::string::npos, log.find(s)) << s << "\n" << log;
    EXPECT_TRUE(event("put", "{\"path\":\"/\",\"data\":{\"z\":0}}"));
    log = j.lastErrorText();
    EXPECT_NE(std::string::npos, log.find("Simple load...")) << log;
    EXPECT_NE(std::string::npos, log.find("dataType")) << log;
    EXPECT_EQ("{\"z\":0}", emitOf(j));
}

// A recorded stream gives the document the Python reference builds from the same events.
TEST(JsonFirebaseStream, RecordedStreamMatchesReference)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        VM_SKIP(package) << "no /usr/bin/python3";
    std::ifstream in(dataFile("events.txt"));
    ASSERT_TRUE(in.good());
    VmJsonObject j;
    j.put_Utf8(true);
    std::string line, name;
    int applied = 0;
    while (std::getline(in, line)) {
        // An event line only remembers the name; the data line after it applies the event. The
        // blanks after "event:" are stripped because keep-alive is matched exactly.
        if (line.rfind("event:", 0) == 0) {
            name = line.substr(6);
            while (!name.empty() && name[0] == ' ')
                name.erase(0, 1);
        } else if (line.rfind("data:", 0) == 0 && !name.empty()) {
            std::string data = line.substr(5);
            EXPECT_TRUE(j.FirebaseApplyEvent(name.c_str(), data.c_str())) << name << " " << data << "\n"
                                                                          << j.lastErrorText();
            ++applied;
            // Forgetting the name means that a data line without an event line of its own is
            // passed over.
            name.clear();
        }
    }
    // The fixed count makes a stream that was only partly recognised fail here, whatever the
    // comparison below says.
    EXPECT_EQ(12, applied);
    char tmpl[] = "/tmp/vmjson_fb_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed, as WriteFile opens the file by its path.
    close(fd);
    ASSERT_TRUE(j.WriteFile(tmpl));
    std::string cmd = "/usr/bin/python3 '" + dataFile("apply_events.py") + "' '" + dataFile("events.txt") + "' '" +
                      tmpl + "' 2>&1";
    std::string out;
    int rc = testcommon::runTool(cmd, nullptr, out);
    // -1 means the tool gave no exit status, so it is ruled out before WEXITSTATUS takes rc apart.
    ASSERT_NE(-1, rc);
    std::remove(tmpl);
    EXPECT_EQ(0, WEXITSTATUS(rc)) << out << "\nours: " << j.emit();
    EXPECT_EQ("same\n", out);
}

// ---------------------------------------------------------------------------------------
// Record search

TEST(JsonRecords, FindRecordSkipsNonObjectsAndObjectValues)
{
    VmJsonObject j;
    j.put_Utf8(true);
    ASSERT_TRUE(j.Load("{\"list\":[5,{\"id\":\"A7\",\"sub\":{\"x\":1},\"tags\":[1,2]},{\"id\":\"b8\"}]}"));
    // The element 5 is no object and is passed over. "a*" finds A7 only because the flag false
    // ignores letter case; with true, below, the same pattern finds nothing. The caller owns the
    // returned handle and deletes it.
    VmJsonObject *r = j.FindRecord("list", "id", "a*", false);
    ASSERT_NE(nullptr, r);
    EXPECT_STREQ("A7", r->stringOf("id"));
    delete r;
    EXPECT_EQ(nullptr, j.FindRecord("list", "id", "a*", true));
    EXPECT_EQ(nullptr, j.FindRecord("list", "sub", "*", true));       // an object never matches
    r = j.FindRecord("list", "tags", "[1,2]", true);                    // an array as compact JSON
    ASSERT_NE(nullptr, r);
    delete r;
    EXPECT_EQ(nullptr, j.FindRecord("nolist", "id", "*", true));
    // list[1] is an object and not an array, so there are no records to search.
    EXPECT_EQ(nullptr, j.FindRecord("list[1]", "id", "*", true));
    EXPECT_NE(std::string::npos, std::string(j.lastErrorText()).find("Failed."));

    EXPECT_STREQ("b8", j.findRecordString("list", "id", "B*", false, "id"));
    VmString out;
    // The record is found but has no such member, so the call fails and leaves out empty.
    EXPECT_FALSE(j.FindRecordString("list", "id", "A7", true, "missing", out));
    EXPECT_STREQ("", out.getUtf8());
    EXPECT_EQ(nullptr, j.findRecordString("list", "id", "A7", true, "sub"));  // ends at an object
}

TEST(JsonRecords, PrefixAndIndexesApply)
{
    VmJsonObject j;
    j.put_Utf8(true);
    ASSERT_TRUE(j.Load("{\"d\":{\"rows\":[{\"v\":[{\"n\":\"p\"},{\"n\":\"q\"}]},{\"v\":[{\"n\":\"r\"},{\"n\":\"s\"}]}]}}"));
    j.put_PathPrefix("d.");
    // The index i in both paths now stands for 1, so v[i].n reads q in the first row and s in the
    // second, which matches. With 0 it would read p and r and find nothing.
    j.put_I(1);
    EXPECT_STREQ("s", j.findRecordString("rows", "v[i].n", "s", true, "v[i].n"));
}

// ---------------------------------------------------------------------------------------
// Named templates

TEST(JsonTemplates, DefineAndLoad)
{
    VmJsonObject a;
    a.put_Utf8(true);
    ASSERT_TRUE(a.Load("{\"x\": 1, \"y\": [true]}"));
    a.put_EmitCompact(false);
    EXPECT_TRUE(a.Predefine("tmpl-A"));
    // Defining a template must leave the handle's own layout setting as it was.
    EXPECT_FALSE(a.get_EmitCompact());
    VmJsonObject b;
    ASSERT_TRUE(b.Load("{\"keep\":1}"));
    EXPECT_FALSE(b.LoadPredefined("tmpl-a"));  // letter case counts
    // A failed load keeps the document the handle already had.
    EXPECT_EQ("{\"keep\":1}", emitOf(b));
    EXPECT_TRUE(b.LoadPredefined("tmpl-A"));
    EXPECT_EQ("{\"x\":1,\"y\":[true]}", emitOf(b));
    ASSERT_TRUE(a.Load("{\"second\":2}"));
    // Defining a name again replaces the earlier template.
    EXPECT_TRUE(a.Predefine("tmpl-A"));
    EXPECT_TRUE(b.LoadPredefined("tmpl-A"));
    EXPECT_EQ("{\"second\":2}", emitOf(b));
}

// Threads that reach the table first at the same moment share one table.
TEST(JsonTemplates, ConcurrentFirstUse)
{
    const int kThreads = 8;
    // Each thread writes its own int without a lock. A std::vector<bool> would not do, since it
    // may pack neighbouring flags into one byte and the writes would race.
    std::vector<int> ok(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ok] {
            VmJsonObject a;
            std::string name = "thread-" + std::to_string(t);
            std::string text = "{\"t\":" + std::to_string(t) + "}";
            if (!a.Load(text.c_str()) || !a.Predefine(name.c_str()))
                return;
            VmJsonObject b;
            ok[t] = b.LoadPredefined(name.c_str()) && b.IntOf("t") == t;
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(1, ok[t]) << t;
        // Read back from the main thread after the joins: had two threads each made a table, the
        // templates in one of them would be missing here.
        VmJsonObject c;
        EXPECT_TRUE(c.LoadPredefined(("thread-" + std::to_string(t)).c_str())) << t;
    }
}

// After the library's cleanup the templates are gone for good (run in a child process, since
// the cleanup cannot be undone).
TEST(JsonTemplates, CleanupEndsTheTable)
{
    // The child exits with 0 only if the define before the cleanup worked and both the define and
    // the load after it failed; a success of either one sets after.
    EXPECT_EXIT(
        {
            VmJsonObject a;
            a.Load("{\"z\":1}");
            bool before = a.Predefine("t");
            VmSettings::cleanupMemory();
            bool after = a.Predefine("t") || a.LoadPredefined("t");
            std::exit(before && !after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
