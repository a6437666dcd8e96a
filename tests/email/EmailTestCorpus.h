// Shared by the e-mail tests that read MIME: the corpus of e-mails written by Python's email
// generators (the MIME corpus of tests/mime plus the e-mail structures of
// tests/email/data/make_email_corpus.py), loading a text into a new e-mail, and the log text.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "common/TestTools.h"
#include "email/Email2.h"
#include "email/PyPeer.h"
#include "foundation/VelmoraLog.h"

namespace vmtest {

// A new temporary directory holding the generated e-mails; false when Python cannot write them.
inline bool makeEmailCorpus(std::string &dir)
{
    if (!havePython())
        return false;
    char t[] = "/tmp/vm_emailcorpus_XXXXXX";
    if (!mkdtemp(t))
        return false;
    dir = t;
    std::string src = VELMORA_SOURCE_DIR;
    std::string out;
    std::string cmd = "cd /tmp && /usr/bin/python3 " + src + "/tests/mime/data/make_corpus.py " + dir + " " + src +
                      "/tests/mime/data/corpus >/dev/null && /usr/bin/python3 " + src +
                      "/tests/email/data/make_email_corpus.py " + dir;
    return testcommon::runTool(cmd, nullptr, out) == 0;
}

// The text as a new e-mail on its own shared state (the road of the e-mail object's loaders).
inline velmora::Email2 *loadEmail(const std::string &text, velmora::LogBase &log,
                                  velmora::SystemCerts *certs = nullptr)
{
    velmora::_vmEmailCommon *common = velmora::_vmEmailCommon::createNewObject();
    if (!common)
        return nullptr;
    common->incRefCount();
    velmora::DataBuffer db;
    db.append(text.data(), (unsigned)text.size());
    velmora::Email2 *e = velmora::Email2::createFromMimeDb(*common, db, false, true, certs, log, false);
    if (e)
        e->checkFixAltRelatedNesting(log);
    common->decRefCount();
    return e;
}

// A log whose text a test can search.
class LogBaseCapture {
public:
    velmora::LogBase &log() { return m_log; }
    std::string text()
    {
        velmora::StringBuffer sb;
        m_log.getText(sb);
        return std::string(sb.getString(), sb.getSize());
    }

private:
    velmora::VelmoraLog m_log;
};

} // namespace vmtest
