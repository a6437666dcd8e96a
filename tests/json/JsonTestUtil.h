// Helpers shared by the JSON tests: a log that keeps what it is told, short forms for
// loading and emitting documents, and the files of a data directory.
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "json/JsonDoc.h"
#include "json/JsonEmitter.h"

namespace jsontest {

using namespace velmora;

// The files of a directory (no hidden ones), in directory order.
inline std::vector<std::string> filesIn(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

// Records every entry as one line: "E:text", "I:text" or "D:name=value".
class RecLog : public LogBase {
public:
    std::string lines;
    bool LogError(const char *t) override { lines += std::string("E:") + (t ? t : "") + "\n"; return true; }
    bool LogInfo(const char *t) override { lines += std::string("I:") + (t ? t : "") + "\n"; return true; }
    bool LogData(const char *n, const char *v) override
    {
        lines += std::string("D:") + (n ? n : "") + "=" + (v ? v : "") + "\n";
        return true;
    }
    bool has(const std::string &s) const { return lines.find(s) != std::string::npos; }
};

// Owns a document for the span of a test.
struct Doc {
    _vmJsonDoc *d;
    Doc() : d(_vmJsonDoc::createNewObject()) {}
    ~Doc() { _vmJsonBase::deleteTree(d); }
    _vmJsonObject *root() const { return d->getRoot(); }
    // Whole-document load of text; the parse result.
    bool load(const std::string &text, LogBase &log)
    {
        DataBuffer db;
        db.append(text.data(), (unsigned)text.size());
        return d->parseJsonDoc(db, true, nullptr, log);
    }
    bool load(const std::string &text)
    {
        LogNull log;
        return load(text, log);
    }
};

inline std::string emit(_vmJsonObject *o, bool compact = true, bool crlf = true)
{
    _vmJsonEmitParams p;
    p.compact = compact;
    p.crlf = crlf;
    StringBuffer sb;
    if (!o->emitJsonObject(sb, p))
        return "<failed>";
    return std::string(sb.getString(), sb.getSize());
}

inline std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }

// Loads and re-emits compactly.
inline std::string roundTrip(const std::string &text, bool compact = true)
{
    Doc doc;
    doc.load(text);
    return emit(doc.root(), compact);
}

} // namespace jsontest
