// FtpPlan: escaping and splitting of upload-plan lines, and the done-list reader.
#include "ftp/FtpPlan.h"

#include "foundation/DataBuffer.h"

namespace velmora {
namespace FtpPlan {

void escapeField(const StringBuffer &in, StringBuffer &out)
{
    out.clear();
    const char *s = in.getString();
    for (unsigned i = 0; i < in.getSize(); ++i) {
        if (s[i] == ',')
            out.appendChar('\\');
        out.appendChar(s[i]);
    }
}

void splitLines(const StringBuffer &plan, std::vector<StringBuffer> &lines)
{
    lines.clear();
    const char *s = plan.getString();
    unsigned n = plan.getSize();
    lines.emplace_back();
    for (unsigned i = 0; i < n; ++i) {
        char c = s[i];
        if (c == '\r')
            continue;
        if (c == '\n') {
            lines.emplace_back();
            continue;
        }
        lines.back().appendChar(c);
    }
}

static void unescapeCommas(StringBuffer &field)
{
    if (field.containsSubstring("\\,"))
        field.replaceAllOccurances("\\,", ",");
}

bool splitPutLine(const char *rest, StringBuffer &localPath, StringBuffer &remoteName)
{
    localPath.clear();
    remoteName.clear();
    if (!rest)
        return false;
    StringBuffer *cur = &localPath;
    int field = 0;
    for (const char *p = rest; *p; ++p) {
        if (*p == '\\' && p[1]) {
            if (field < 2) {
                cur->appendChar(p[0]);
                cur->appendChar(p[1]);
            }
            ++p;
            continue;
        }
        if (*p == ',') {
            ++field;
            if (field == 1)
                cur = &remoteName;
            continue;
        }
        if (field < 2)
            cur->appendChar(*p);
    }
    unescapeCommas(localPath);
    unescapeCommas(remoteName);
    return field >= 1 && localPath.getSize() && remoteName.getSize();
}

void doneForm(const StringBuffer &line, StringBuffer &out)
{
    out.setString(line);
    out.replaceCharUtf8('\\', '/');
}

void readDoneList(const DataBuffer &bytes, std::unordered_set<std::string> &done)
{
    const char *s = (const char *)bytes.getData2();
    unsigned n = bytes.getSize();
    unsigned i = 0;
    if (n >= 3 && (unsigned char)s[0] == 0xEF && (unsigned char)s[1] == 0xBB && (unsigned char)s[2] == 0xBF)
        i = 3;
    std::string line;
    auto flush = [&]() {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        for (char &c : line)
            if (c == '\\')
                c = '/';
        if (!line.empty())
            done.insert(line);
        line.clear();
    };
    for (; i < n; ++i) {
        char c = s[i];
        if (c == '\n') {
            flush();
            continue;
        }
        // Plans are read with every CR removed: so is the done list, so that its lines
        // compare equal to the plan lines they record.
        if (c == 0 || c == '\r')
            continue;
        line.push_back(c);
        if (line.size() >= kDoneLinePiece)
            flush();
    }
    flush();
}

} // namespace FtpPlan
} // namespace velmora
