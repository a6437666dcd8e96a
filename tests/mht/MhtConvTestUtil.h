// Shared helpers of the converter tests: a fetcher answering from a fixed table (recording
// every request), running the converter over HTML text, and reading its output back with
// Python's email package (data/parse_mht.py).
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "email/VmEmailTestUtil.h"
#include "foundation/Logger.h"
#include "mht/Mhtml.h"
#include "tls/TlsSettings.h"

namespace mhttest {

// A URL missing from answers counts as a failed download, so a test makes a resource unreachable
// by leaving it out of the table.
struct TableFetcher : public velmora::MhtmlFetcher {
    std::map<std::string, std::string> answers;
    // Optional: a URL that has an answer but no entry here leaves the charset argument untouched.
    std::map<std::string, std::string> charsets;
    std::vector<std::string> asked; // every request, "file:" in front of file reads
    bool fetch(const char *url, bool isFile, velmora::DataBuffer &data, velmora::StringBuffer &charset) override
    {
        // Recorded before the lookup, so requests that fail are counted too.
        asked.push_back(std::string(isFile ? "file:" : "") + url);
        // The lookup uses the bare URL, so a file read and a network request for the same string
        // get the same answer; the prefix in asked is what tells them apart.
        auto it = answers.find(url);
        if (it == answers.end())
            return false;
        data.append(it->second.data(), (unsigned)it->second.size());
        auto c = charsets.find(url);
        if (c != charsets.end())
            charset.setString(c->second.c_str());
        return true;
    }
    int timesAsked(const std::string &url) const
    {
        int n = 0;
        for (const auto &a : asked)
            n += a == url;
        return n;
    }
    // Also matches a URL that itself begins with "file:" when isFile was false, so a false result
    // rules out both forms.
    bool askedFile() const
    {
        for (const auto &a : asked)
            if (a.rfind("file:", 0) == 0)
                return true;
        return false;
    }
};

struct ConvRun {
    bool ok = false;
    std::string mime;
    std::string logText;
};

// Each call makes its own log and TLS settings, so two runs share only what m holds. Set the
// fetcher and the options on m before calling.
inline ConvRun convertText(velmora::Mhtml &m, const char *baseUrl, const std::string &html)
{
    ConvRun r;
    velmora::_vmLogger log;
    velmora::_clsTls tls;
    velmora::StringBuffer h, out;
    h.appendN(html.data(), (unsigned)html.size());
    r.ok = m.convertHtml(baseUrl, tls, h, true, out, log, nullptr);
    r.mime.assign(out.getString(), out.getSize());
    velmora::StringBuffer t;
    log.getText(t);
    r.logText = t.getString();
    return r;
}

// The text fields come from a PART line of the script's output, headers from the HDR lines, and
// body from a file the script writes.
struct Part {
    std::string type, location, cid, filename, body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// ok stays false when the temporary file cannot be opened or the script exits with an error; parts
// is then empty, so check it before indexing.
struct Parsed {
    bool ok = false;
    std::vector<std::pair<std::string, std::string>> top;
    std::vector<Part> parts;
    int defects = 0;
    // Names compare without regard to case and the first match wins. An absent field and an empty
    // one both give "".
    std::string topField(const std::string &name) const
    {
        for (const auto &f : top)
            if (strcasecmp(f.first.c_str(), name.c_str()) == 0)
                return f.second;
        return "";
    }
    // Exact, case-sensitive match. The pointer leads into parts, so it is valid only while this
    // object lives and parts is unchanged.
    const Part *byLocation(const std::string &loc) const
    {
        for (const auto &p : parts)
            if (p.location == loc)
                return &p;
        return nullptr;
    }
};

// Empty fields are kept so that columns hold their positions: "a\t\tb" gives "a", "", "b". An
// empty line gives one empty field, so v[0] exists for any input.
inline std::vector<std::string> splitTabs(const std::string &line)
{
    std::vector<std::string> v;
    size_t i = 0;
    while (true) {
        size_t t = line.find('\t', i);
        v.push_back(line.substr(i, t == std::string::npos ? std::string::npos : t - i));
        if (t == std::string::npos)
            break;
        i = t + 1;
    }
    return v;
}

// The MIME text as Python's email package reads it.
inline Parsed parseWithPython(const std::string &mime)
{
    Parsed p;
    std::string dir = vmtest::makeTempDir();
    std::string file = dir + "/doc.mht";
    {
        FILE *f = fopen(file.c_str(), "wb");
        if (!f)
            return p;
        fwrite(mime.data(), 1, mime.size(), f);
        fclose(f);
    }
    std::string out;
    int rc = testcommon::runTool("/usr/bin/python3 " VELMORA_TEST_DATA_DIR "/parse_mht.py " +
                                     testcommon::shellQuote(file) + " " + testcommon::shellQuote(dir),
                                 nullptr, out);
    if (rc != 0) {
        vmtest::removeTree(dir);
        return p;
    }
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> v = splitTabs(line);
        // The first field is a tag that selects the record. Lines with another tag or too few
        // fields are skipped.
        if (v[0] == "TOP" && v.size() >= 3)
            p.top.emplace_back(v[1], v[2]);
        else if (v[0] == "PART" && v.size() >= 6) {
            Part part;
            part.type = v[2];
            part.location = v[3];
            part.cid = v[4];
            part.filename = v[5];
            // Bodies come through files named by part number, because binary content can hold the
            // tabs and newlines that separate records here.
            testcommon::readFile(dir + "/part" + v[1], part.body);
            p.parts.push_back(part);
        } else if (v[0] == "HDR" && v.size() >= 4) {
            // An HDR line refers to its part by index, so the PART line must come first; otherwise
            // the header is dropped.
            size_t idx = (size_t)atoi(v[1].c_str());
            if (idx < p.parts.size())
                p.parts[idx].headers.emplace_back(v[2], v[3]);
        } else if (v[0] == "DEFECTS" && v.size() >= 2)
            p.defects = atoi(v[1].c_str());
    }
    vmtest::removeTree(dir);
    p.ok = true;
    return p;
}

// Fixed small images of each kind the converter recognises by their first bytes.
inline std::string gifBytes(char tag)
{
    // A valid 1x1 GIF followed by a tag byte after its trailer.
    static const unsigned char gif[] = {'G',  'I', 'F', '8', '9', 'a',  1, 0, 1, 0,    0x80, 0, 0,   0xFF, 0xFF,
                                        0xFF, 0,   0,   0,   '!', 0xF9, 4, 1, 0, 0,    0,    0, ',', 0,    0,
                                        0,    0,   1,   0,   1,   0,    0, 2, 2, 0x44, 1,    0, ';'};
    // Built by length because the array holds zero bytes, which would end a C string early.
    std::string s((const char *)gif, sizeof gif);
    s.push_back(tag);
    return s;
}

} // namespace mhttest
