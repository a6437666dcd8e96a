// Shared by the tests that load each message two ways (an internal switch keeps the earlier
// road) and compare: a description of the e-mail a text becomes (every part's fields with
// their settings, detected code page, content record, disposition and file name, the shared
// charset, the attachment list) followed by its MIME text written back; the files of the
// generated e-mail corpus, the MIME corpus and the seeds of the MIME and e-mail readers.
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

#include "common/TestFiles.h"
#include "email/Email2.h"
#include "EmailTestCorpus.h"
#include "mime/MimeHeader.h"

namespace vmtest {

inline void describeEmail(velmora::Email2 &e, std::string &out, int depth, std::vector<std::string> &boundaries)
{
    if (e.m_contentType.m_boundary.getSize())
        boundaries.push_back(e.m_contentType.m_boundary.getString());
    out += "part " + std::to_string(depth) + " cp=" + std::to_string(e.m_header.getDetectedCP()) +
           " attachCp=" + std::to_string(e.m_attachCodePage) + " type=" + e.m_contentType.m_mediaType.getString() +
           " boundary=" + e.m_contentType.m_boundary.getString() + " name=" + e.m_contentType.m_ctName.getString() +
           " disposition=" + e.m_disposition.getString() + " filename=" + e.m_filename.getString() + "\n";
    for (int i = 0; i < e.m_header.getNumFields(); ++i) {
        velmora::MimeField *f = e.m_header.getMimeField(i);
        if (!f) {
            out += "  (null)\n";
            continue;
        }
        out += "  [" + std::string(f->m_mfName.getString(), f->m_mfName.getSize()) + "] [" +
               std::string(f->m_value.getString(), f->m_value.getSize()) + "] k=" + std::to_string(f->m_fieldKind) +
               " f=" + std::to_string(f->m_allowFolding) + " e=" + std::to_string(f->m_allowEncoding) + "\n";
    }
    for (int i = 0; i < e.getNumParts(); ++i)
        if (velmora::Email2 *p = e.getPart(i))
            describeEmail(*p, out, depth + 1, boundaries);
}

// The log text without the time that starts each line ("hh:mm:ss.mmm ").
inline std::string withoutTimes(const std::string &log)
{
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        std::string line = log.substr(at, end - at);
        if (line.size() > 13 && line[2] == ':' && line[5] == ':' && line[8] == '.' && line[12] == ' ')
            line.erase(0, 13);
        out += line;
        at = end;
    }
    return out;
}

// The description of the e-mail the text becomes under the switches as they stand, and its
// MIME text written back; with logText, the text of the load's log follows.
inline std::string loadAndDescribe(const std::string &text, bool logText = false)
{
    LogBaseCapture capture;
    velmora::LogNull quiet;
    velmora::LogBase &log = logText ? capture.log() : (velmora::LogBase &)quiet;
    velmora::Email2 *e = loadEmail(text, log);
    if (!e)
        return "(no e-mail)";
    std::string out;
    std::vector<std::string> boundaries;
    describeEmail(*e, out, 0, boundaries);
    if (velmora::_vmEmailCommon *c = e->getCommon())
        out += "charset=" + std::to_string(c->m_charset.getCodePage()) + "\n";
    // The attachment list as a reader sees it.
    const int attachments = e->getNumAttachments(log);
    out += "attachments=" + std::to_string(attachments) + "\n";
    for (int i = 0; i < attachments; ++i)
        if (velmora::Email2 *a = e->getAttachment(i, log))
            out += "  attachment [" + std::string(a->m_filename.getString()) + "] [" +
                   a->m_contentType.m_mediaType.getString() + "] cp=" + std::to_string(a->m_attachCodePage) + "\n";
    velmora::StringBuffer mime;
    e->getMimeSb3(mime, nullptr, log);
    out += std::string(mime.getString(), mime.getSize());
    delete e;
    if (logText)
        out += "log:\n" + withoutTimes(capture.text());
    // A message that is nothing but an attachment gets a new random boundary each load.
    for (size_t i = 0; i < boundaries.size(); ++i) {
        const std::string mark = "<boundary " + std::to_string(i) + ">";
        for (size_t at = 0; !boundaries[i].empty() && (at = out.find(boundaries[i], at)) != std::string::npos;
             at += mark.size())
            out.replace(at, boundaries[i].size(), mark);
    }
    return out;
}

inline void filesOf(const std::string &dir, std::vector<std::string> &out)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *ent = readdir(d)) {
        std::string n = ent->d_name;
        if (n != "." && n != ".." && ent->d_type != DT_DIR)
            out.push_back(dir + "/" + n);
    }
    closedir(d);
}

// The generated e-mail corpus (when Python can write it), the MIME corpus and the seeds of the
// MIME and e-mail readers.
inline std::vector<std::string> emailCorpusFiles()
{
    std::vector<std::string> files;
    std::string dir;
    if (makeEmailCorpus(dir))
        filesOf(dir, files);
    const std::string src = VELMORA_SOURCE_DIR;
    for (const char *sub : {"/tests/mime/data/corpus", "/fuzz/seeds/emailmime", "/fuzz/seeds/vmemail",
                            "/fuzz/seeds/mimemessage", "/fuzz/seeds/mimeheader", "/fuzz/seeds/pop3mime",
                            "/fuzz/seeds/emailbundle", "/fuzz/seeds/emailhtml"})
        filesOf(src + sub, files);
    return files;
}

} // namespace vmtest
