// uuencode: the layout written, Python's binascii.b2a_uu and the sharutils tools as peers, and
// the reading of begin lines, several files and damaged text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "EncTestUtil.h"
#include "encoding/Uuencode.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

std::string uuenc(const std::string &data, const char *mode = "", const char *name = "")
{
    DataBuffer db;
    db.append(data.data(), (unsigned)data.size());
    StringBuffer sb;
    EXPECT_TRUE(Uu::uu_encode(db, mode, name, sb));
    return std::string(sb.getString(), sb.getSize());
}

bool uudec(const std::string &text, std::string &data, std::string *name = nullptr, bool findBegin = true)
{
    Uu uu;
    DataBuffer db;
    LogNull log;
    bool ok = uu.uu_decode2(text.c_str(), findBegin, db, log);
    data.assign((const char *)db.getData2(), db.getSize());
    if (name)
        *name = uu.uu_getFilename();
    return ok;
}

std::string bytesOf(const DataBuffer *db) { return std::string((const char *)db->getData2(), db->getSize()); }

} // namespace

TEST(Uuencode, WrittenLayout)
{
    EXPECT_EQ(uuenc("Cat"), "begin 644 file.dat\r\n#0V%T\r\n`\r\nend\r\n");
    EXPECT_EQ(uuenc(""), "");
    EXPECT_EQ(uuenc("x", " 600 ", "  a b.txt "), "begin 600 a b.txt\r\n!>```\r\n`\r\nend\r\n");
    // A group whose first byte is below 4 starts with a space; other zero values are "`".
    EXPECT_EQ(uuenc(std::string("\x01\x00\x00", 3)), "begin 644 file.dat\r\n# 0``\r\n`\r\nend\r\n");
    // 45 bytes fill one "M" line, the 46th starts the next.
    std::string text = uuenc(std::string(46, 'a'));
    EXPECT_NE(text.find("\r\nM"), std::string::npos);
    EXPECT_NE(text.find("\r\n!80``\r\n"), std::string::npos);
}

TEST(Uuencode, AgreesWithPythonB2aUu)
{
    std::mt19937 rng(5);
    std::string data = enctest::randomBytes(rng, 1000) + std::string(50, '\0');
    std::string ours = uuenc(data, "755", "data.bin");
    int status = 0;
    std::string py = enctest::python("import sys,binascii\n"
                                     "d=sys.stdin.buffer.read()\n"
                                     "o=b'begin 755 data.bin\\n'\n"
                                     "for i in range(0,len(d),45): o+=binascii.b2a_uu(d[i:i+45],backtick=True)\n"
                                     "o+=b'`\\nend\\n'\n"
                                     "sys.stdout.buffer.write(o)\n",
                                     data, &status);
    if (status != 0 || py.empty())
        VM_SKIP(package) << "python3 not usable";
    // Python ends lines with LF and writes every zero value as "`".
    std::string norm;
    for (char c : ours)
        if (c != '\r')
            norm.push_back(c);
    size_t firstLine = norm.find('\n') + 1;
    for (size_t i = firstLine; i < norm.size(); ++i)
        if (norm[i] == ' ')
            norm[i] = '`';
    EXPECT_EQ(norm, py);

    std::string back;
    EXPECT_TRUE(uudec(py, back));
    EXPECT_TRUE(back == data);
}

TEST(Uuencode, SharutilsDecodesOursAndWeDecodeItsOutput)
{
    if (!enctest::haveTool("/usr/bin/uudecode") || !enctest::haveTool("/usr/bin/uuencode"))
        VM_SKIP(package) << "sharutils not installed";
    std::mt19937 rng(9);
    for (size_t n : {1u, 2u, 3u, 44u, 45u, 46u, 90u, 4000u}) {
        std::string data = enctest::randomBytes(rng, n);
        std::string ours = uuenc(data, "644", "x.bin");
        int status = 0;
        std::string tool = enctest::runWithInput("/usr/bin/uudecode -o /dev/stdout", ours, &status);
        EXPECT_EQ(status, 0) << n;
        EXPECT_TRUE(tool == data) << "uudecode of our text, " << n << " bytes";

        std::string theirs = enctest::runWithInput("/usr/bin/uuencode remote.name", data, &status);
        std::string back, name;
        EXPECT_TRUE(uudec(theirs, back, &name)) << n;
        EXPECT_TRUE(back == data) << "our decoding of uuencode's text, " << n << " bytes";
        EXPECT_EQ(name, "remote.name");
    }
}

TEST(Uuencode, BeginLines)
{
    std::string data, name;
    EXPECT_TRUE(uudec("begin 600 my file.txt\r\n#0V%T\r\n`\r\nend\r\n", data, &name));
    EXPECT_EQ(data, "Cat");
    EXPECT_EQ(name, "my file.txt");
    // Found after other text, in any case, with LF-only lines.
    EXPECT_TRUE(uudec("Hello\nBEGIN 644 ../../etc/x\n#0V%T\n`\nend\n", data, &name));
    EXPECT_EQ(data, "Cat");
    EXPECT_EQ(name, "../../etc/x");  // returned as text; the caller sanitises it as a path
    // No begin line, a begin line without a name or with a mode that is not octal: false.
    EXPECT_FALSE(uudec("#0V%T\r\n`\r\nend\r\n", data));
    EXPECT_FALSE(uudec("begin 644\r\n#0V%T\r\n", data));
    EXPECT_FALSE(uudec("begin 644 \r\n#0V%T\r\n", data));
    EXPECT_FALSE(uudec("begin 6x4 a\r\n#0V%T\r\n", data));
    // Without the find-begin flag, data lines decode directly.
    EXPECT_TRUE(uudec("#0V%T\r\n`\r\n", data, nullptr, false));
    EXPECT_EQ(data, "Cat");

    Uu uu;
    StringBuffer sb("begin 644 a\n#0V%T\n");
    DataBuffer db;
    LogNull log;
    EXPECT_TRUE(uu.uu_decode(sb, db, log));
    EXPECT_STREQ(uu.uu_getFilename(), "a");

    StringBuffer mode, nm;
    DataBuffer d2;
    EXPECT_TRUE(Uu::uu_decode2aa("begin 0755 run.sh\r\n#0V%T\r\nend\r\n", d2, mode, nm, log));
    EXPECT_STREQ(mode.getString(), "755");
    EXPECT_STREQ(nm.getString(), "run.sh");
    EXPECT_EQ(bytesOf(&d2), "Cat");
}

TEST(Uuencode, DamagedAndShortLines)
{
    std::string data;
    // Mailers strip trailing blanks: the missing characters read as zero values.
    std::string full = uuenc(std::string("\x01\x00\x00\x00\x00\x00", 6));
    EXPECT_TRUE(uudec(full, data));
    EXPECT_EQ(data, std::string("\x01\x00\x00\x00\x00\x00", 6));
    EXPECT_TRUE(uudec("begin 644 a\n&\n`\nend\n", data));
    EXPECT_EQ(data, std::string(6, '\0'));
    // A length character announcing more than the line holds never reads past the text.
    EXPECT_TRUE(uudec("begin 644 a\nM", data));
    EXPECT_EQ(data.size(), 45u);
    // Text that ends without "`" or "end".
    EXPECT_TRUE(uudec("begin 644 a\r\n#0V%T", data));
    EXPECT_EQ(data, "Cat");
    // An empty line ends the data.
    EXPECT_TRUE(uudec("begin 644 a\r\n#0V%T\r\n\r\n#0V%T\r\n", data));
    EXPECT_EQ(data, "Cat");
}

TEST(Uuencode, SeveralFilesInOneText)
{
    std::string text = "Some mail text.\r\n" + uuenc("first", "644", "one.txt") +
                       "and a begin line without a name:\r\nbegin 644\r\n" + uuenc("second!", "600", "two.txt") +
                       "please begin here\r\n";
    ExtPtrArray data, names;
    data.m_ownsObjects = true;
    names.m_ownsObjects = true;
    LogNull log;
    EXPECT_EQ(Uu::uu_decodeMultiple(text.c_str(), data, names, log), 2);
    ASSERT_EQ(data.getSize(), 2);
    ASSERT_EQ(names.getSize(), 2);
    EXPECT_EQ(bytesOf((DataBuffer *)data.elementAt(0)), "first");
    EXPECT_EQ(bytesOf((DataBuffer *)data.elementAt(1)), "second!");
    EXPECT_STREQ(((StringBuffer *)names.elementAt(0))->getString(), "one.txt");
    EXPECT_STREQ(((StringBuffer *)names.elementAt(1))->getString(), "two.txt");

    DataBuffer db;
    db.append(text.data(), (unsigned)text.size());
    ExtPtrArray d2, n2;
    d2.m_ownsObjects = true;
    n2.m_ownsObjects = true;
    EXPECT_EQ(Uu::uu_decodeMultipleDb(db, d2, n2, log), 2);
    EXPECT_EQ(db.getSize(), (unsigned)text.size());

    ExtIntArray points;
    EXPECT_EQ(Uu::getBeginPoints(text.c_str(), points), 5);  // "a begin line" too

    StringBuffer line;
    const char *next = Uu::getLine("ab\r\ncd", line);
    EXPECT_STREQ(line.getString(), "ab");
    EXPECT_STREQ(next, "cd");
    next = Uu::getLine(next, line);
    EXPECT_STREQ(line.getString(), "cd");
    EXPECT_EQ(Uu::getLine(next, line), nullptr);
    EXPECT_EQ(Uu::getBegin("no\r\nbegins\r\n", line), nullptr);
}

TEST(Uuencode, RandomDataRoundTrips)
{
    std::mt19937 rng(21);
    for (int i = 0; i < 100; ++i) {
        std::string data = enctest::randomBytes(rng, rng() % 300 + 1);
        std::string back;
        ASSERT_TRUE(uudec(uuenc(data), back));
        EXPECT_TRUE(back == data);
    }
}
