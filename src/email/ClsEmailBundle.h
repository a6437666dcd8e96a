// ClsEmailBundle: the ordered collection of e-mails behind VmEmailBundle.
//
// Each item (_clsEmailContainer) holds an e-mail either as an e-mail object (ClsEmail) or as
// raw MIME text that is parsed only when needed: for finding, sorting and UIDLs only the
// header of a raw item is parsed (once; the header e-mail is kept), and the first time the
// full e-mail is taken the raw text is parsed and dropped. E-mails returned to the
// application are the bundle's own objects, shared with it, not copies. Bcc recipients of an
// e-mail added as MIME text are cached beside the text (the MIME carries no Bcc field) and
// given back to the e-mail parsed from it.
//
// The XML form is "<email_bundle>" holding the e-mail XML form of each item, in bundle
// order; loading appends the e-mails of every "mime_message" tree of a text, optionally only
// those for which a filter expression holds.
//
// The bundle is its own lock; AddEmail and RemoveEmail also take the e-mail object's lock,
// after the bundle's. The bundle never holds an e-mail's lock between calls.
#pragma once

#include "api/ClsBase.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "pki/SystemCerts.h"

namespace velmora {

class ClsEmail;
class ClsStringArray;
class XString;

class _clsEmailContainer : public VelmoraObject {
public:
    static const uint32_t kContainerMagic = 0x7E3A55C1;

    _clsEmailContainer();
    ~_clsEmailContainer() override;
    bool isValidContainer() const { return m_containerMagic == kContainerMagic; }

    void clearItem();
    // The item adopts the e-mail (the caller's reference is taken over).
    void takeEmailObject(ClsEmail *email);
    // The item takes the text over (the caller's object is deleted by the item).
    void takeMime2(StringBuffer *mime);
    void cacheBccAddresses(ClsEmail &email);
    void restoreBccAddresses(ClsEmail &email, LogBase &log);

    // The e-mail for header searches: the full one, the header one, or one parsed from the
    // raw text's header (kept). One reference for the caller; null when memory runs out.
    ClsEmail *getHeaderReference(bool release, LogBase &log);
    // The full e-mail, parsed from the raw text when needed (the raw text then dropped when
    // release). One reference for the caller; null when memory runs out.
    ClsEmail *getFullEmailReference(SystemCerts *certs, bool release, LogBase &log);

private:
    StringBuffer *m_rawMime;
    ClsEmail *m_full;
    ClsEmail *m_header;
    ExtPtrArray m_bcc;
    uint32_t m_containerMagic;
};

class ClsEmailBundle : public ClsBase, public SystemCertsHolder, public VelmoraQSorter {
public:
    ClsEmailBundle();
    ~ClsEmailBundle() override;
    static ClsEmailBundle *createNewCls();

    bool _toString(XString &out) override;
    void dotNetDispose() override;
    int qsortCompare(int mode, const void *a, const void *b) override;

    int get_MessageCount();
    bool AddEmail(ClsEmail &email);
    ClsEmail *GetEmail(int index);
    bool RemoveEmailByIndex(int index);
    bool RemoveEmail(ClsEmail &email);
    ClsEmail *FindByHeader(XString &name, XString &value);
    ClsStringArray *GetUidls();
    void SortBySubject(bool ascending);
    void SortByDate(bool ascending);
    void SortBySender(bool ascending);
    void SortByRecipient(bool ascending);
    bool GetXml(XString &out);
    bool SaveXml(XString &path);
    bool LoadXml(XString &path);
    bool LoadXmlString(XString &xml);

    // ---- for the mail manager and tests ----
    bool injectEmail(ClsEmail *email);
    bool AddMimeBytes(DataBuffer &bytes, LogBase &log);
    bool InjectMimeSb2(StringBuffer &text);
    bool FindMimeByHeader(XString &name, XString &value, XString &mime);
    ClsEmail *getEmailReference(int index, LogBase &log);
    void clear();
    // Appends the e-mails of every "mime_message" tree of the XML; with a non-empty filter
    // only those for which it holds; with resetDate each gets the current date.
    bool loadXmlEmail(const StringBuffer &xml, const char *filter, bool resetDate, LogBase &log);
    bool loadXmlStringUtf8(const char *xml, LogBase &log);
    bool loadXmlFileUtf8(const char *path, LogBase &log);

private:
    bool getXml(StringBuffer &out, LogBase &log);
    void sortBy(int code);
    ExtPtrArray m_items;

    ClsEmailBundle(const ClsEmailBundle &) = delete;
    ClsEmailBundle &operator=(const ClsEmailBundle &) = delete;
};

} // namespace velmora
