// Shared by the VmEmail tests: text of a VmString, temporary directories and files, a small
// MIME sample, and Python run over a file.
#pragma once

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/TestFiles.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "api/VmStringBuilder.h"
#include "common/TestTools.h"
#include "email/PyPeer.h"
#include "email/VmEmail.h"
#include "foundation/DataBuffer.h"

namespace vmtest {

// A null result becomes an empty string, since building a std::string from a null pointer is
// undefined.
inline std::string text(VmString &s)
{
    const char *p = s.getString();
    return p ? std::string(p) : std::string();
}

// The size comes from the buffer and not from a terminator, so zero bytes inside attachment data
// are kept.
inline std::string bytes(VmByteData &b)
{
    const velmora::DataBuffer *db = b.getImplC();
    return db ? std::string((const char *)db->getData2(), db->getSize()) : std::string();
}

inline void setBytes(VmByteData &b, const std::string &s)
{
    // Cleared first because append would add to the bytes already there.
    b.getImpl()->clear(), b.getImpl()->append(s.data(), (unsigned)s.size());
}

// mkdtemp replaces the six X characters in place, so it needs a writable copy with its own
// terminating zero. The result is empty if the directory cannot be made; otherwise the caller
// removes it with removeTree.
inline std::string makeTempDir()
{
    const char *base = getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/vm_email_XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

using testcommon::readFile;
using testcommon::writeFile;

inline bool fileExists(const std::string &path)
{
    struct stat st;
    // True for a directory too, as stat only has to succeed.
    return stat(path.c_str(), &st) == 0;
}

// The regular files of a directory, sorted.
inline std::vector<std::string> listDir(const std::string &dir)
{
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list, just like one without entries. Names
    // are sorted at the end because readdir promises no order.
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline void removeTree(const std::string &dir)
{
    // Keeps rm -rf away from very short paths: an empty name, "/" or "/tmp/" (five characters) is
    // left alone.
    if (dir.size() > 5) {
        std::string out;
        testcommon::runTool("rm -rf " + testcommon::shellQuote(dir), nullptr, out);
    }
}

// A multipart/alternative e-mail with two attachments.
inline std::string sampleMime()
{
    // The tests depend on details of this text: two To addresses and one Cc, "Hello Bob." as the
    // plain body, and notes.txt before data.bin, which makes them attachments 0 and 1. The closing
    // boundary lines end the inner part before the attachments begin, so these belong to the outer
    // multipart/mixed.
    return "MIME-Version: 1.0\r\n"
           "From: Alice Example <alice@example.com>\r\n"
           "To: Bob <bob@example.com>, carol@example.com\r\n"
           "Cc: Dave <dave@example.org>\r\n"
           "Subject: Quarterly report\r\n"
           "Date: Tue, 03 Mar 2020 10:20:30 +0100\r\n"
           "Message-ID: <abc123@example.com>\r\n"
           "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
           "\r\n"
           "--outer\r\n"
           "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
           "\r\n"
           "--inner\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "Content-Transfer-Encoding: 7bit\r\n"
           "\r\n"
           "Hello Bob.\r\n"
           "--inner\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "Content-Transfer-Encoding: 7bit\r\n"
           "\r\n"
           "<html><body><p>Hello Bob.</p></body></html>\r\n"
           "--inner--\r\n"
           "--outer\r\n"
           "Content-Type: text/plain; name=\"notes.txt\"\r\n"
           "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "\r\n"
           "bm90ZXMgZm9yIHRoZSBtZWV0aW5nCg==\r\n"
           "--outer\r\n"
           "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
           "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "\r\n"
           "AAECAwQFBgcICQ==\r\n"
           "--outer--\r\n";
}

} // namespace vmtest
