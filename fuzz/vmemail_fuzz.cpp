// libFuzzer target of the public e-mail object: the input is loaded into a VmEmail as MIME,
// then the object's own readers run over it: every attachment's bytes and text (charset
// detection and line ends), related items, the data-URL scan of ConvertInlineImages, the
// delivery-status readers, UnzipAttachments over any zip attachment (under a small inflate
// bound) and ZipAttachments back, a DSN and a reply of it. The sanitizers are the oracle: no
// fault, leak or runaway on any input.
#include <stddef.h>
#include <stdint.h>

#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "email/VmEmail.h"
#include "foundation/DataBuffer.h"

namespace {

void readEverything(VmEmail &e)
{
    int n = e.get_NumAttachments();
    for (int i = 0; i < n && i < 64; ++i) {
        VmByteData data;
        e.GetAttachmentData(i, data);
        VmString s;
        e.GetAttachmentFilename(i, s);
        e.GetAttachmentString(i, i & 1 ? "utf-16" : "windows-1252", s);
        e.GetAttachmentStringCrLf(i, "utf-8", s);
        e.GetAttachmentSize(i);
    }
    int r = e.get_NumRelatedItems();
    for (int i = 0; i < r && i < 64; ++i) {
        VmString s;
        e.GetRelatedStringCrLf(i, "iso-8859-1", s);
        e.GetRelatedContentID(i, s);
    }
    VmString s;
    e.GetPlainTextBody(s);
    e.GetHtmlBody(s);
    e.get_Body(s);
    e.GetDeliveryStatusInfo("Status", s);
    delete e.GetDsnFinalRecipients();
    e.GetReport(0, s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 200000)
        return 0;
    VmEmail::setUnzipLimit(1 << 20);
    VmEmail e;
    e.put_Utf8(true);
    VmByteData bytes;
    bytes.getImpl()->append(data, (unsigned)size);
    if (!e.SetFromMimeBytes(bytes))
        return 0;
    readEverything(e);
    VmEmail *copy = e.Clone();
    if (copy) {
        copy->ConvertInlineImages();
        copy->UnzipAttachments();
        readEverything(*copy);
        copy->ZipAttachments("");
        copy->UnzipAttachments();
        delete copy;
    }
    delete e.CreateDsn("x", "<r><Status>5.0.0</Status></r>", (size & 1) != 0);
    delete e.CreateReply();
    VmEmail::setUnzipLimit(0);
    return 0;
}
