// The Async methods of VmMht: each builds a loaded task around the MHT object
// (api/HandleTask.h) with its string arguments pushed in order.
#include "api/HandleTask.h"
#include "mht/ClsMht.h"
#include "mht/MhtTasks.h"
#include "mht/VmMht.h"

using velmora::ClsTask;

namespace {

// The handle stores its ClsMht pointer; the ClsBase inside it is found through that type.
velmora::ClsBase *implOf(VmMultiByteBase &h) { return static_cast<velmora::ClsMht *>(h.getImpl()); }

} // namespace

// The body argument is an expression that uses the lambda's parameter t, so the call sites must
// keep that name. Callback object, kind and Utf8 flag are read from the handle when the task is
// built. The lambda captures by reference, so the argument pointers must be used before the Async
// method returns.
#define VMMHT_TASK(name, fn, body)                                                                                     \
    velmora::makeHandleTask(implOf(*this), _getEventCallbackObj(), getCallbackKind(), get_Utf8(), name, velmora::fn,   \
                            [&](ClsTask *t) -> bool { return body; })

VmTask *VmMht::GetMHTAsync(const char *url)
{
    // The constant is written without its namespace because the macro puts velmora:: in front of
    // it.
    return VMMHT_TASK("GetMHTAsync", fn_mht_getmht, t->pushStringArg(url, get_Utf8()));
}
VmTask *VmMht::GetEMLAsync(const char *url)
{
    return VMMHT_TASK("GetEMLAsync", fn_mht_geteml, t->pushStringArg(url, get_Utf8()));
}
VmTask *VmMht::GetAndSaveMHTAsync(const char *url, const char *filename)
{
    // && stops at the first push that fails, and the body then answers false, so a task with only
    // some of its arguments is reported as not built.
    return VMMHT_TASK("GetAndSaveMHTAsync", fn_mht_getandsavemht,
                      t->pushStringArg(url, get_Utf8()) && t->pushStringArg(filename, get_Utf8()));
}
VmTask *VmMht::GetAndSaveEMLAsync(const char *url, const char *filename)
{
    return VMMHT_TASK("GetAndSaveEMLAsync", fn_mht_getandsaveeml,
                      t->pushStringArg(url, get_Utf8()) && t->pushStringArg(filename, get_Utf8()));
}
VmTask *VmMht::GetAndZipMHTAsync(const char *url, const char *entry, const char *zip)
{
    // Arguments carry no names, so their position alone tells entry from zip; keep the order of
    // the synchronous method.
    return VMMHT_TASK("GetAndZipMHTAsync", fn_mht_getandzipmht,
                      t->pushStringArg(url, get_Utf8()) && t->pushStringArg(entry, get_Utf8()) &&
                          t->pushStringArg(zip, get_Utf8()));
}
VmTask *VmMht::GetAndZipEMLAsync(const char *url, const char *entry, const char *zip)
{
    return VMMHT_TASK("GetAndZipEMLAsync", fn_mht_getandzipeml,
                      t->pushStringArg(url, get_Utf8()) && t->pushStringArg(entry, get_Utf8()) &&
                          t->pushStringArg(zip, get_Utf8()));
}
VmTask *VmMht::HtmlToMHTAsync(const char *html)
{
    // Pushes the markup itself, as HtmlToMHT takes it.
    return VMMHT_TASK("HtmlToMHTAsync", fn_mht_htmltomht, t->pushStringArg(html, get_Utf8()));
}
VmTask *VmMht::HtmlToEMLAsync(const char *html)
{
    return VMMHT_TASK("HtmlToEMLAsync", fn_mht_htmltoeml, t->pushStringArg(html, get_Utf8()));
}
VmTask *VmMht::HtmlToMHTFileAsync(const char *html, const char *filename)
{
    return VMMHT_TASK("HtmlToMHTFileAsync", fn_mht_htmltomhtfile,
                      t->pushStringArg(html, get_Utf8()) && t->pushStringArg(filename, get_Utf8()));
}
VmTask *VmMht::HtmlToEMLFileAsync(const char *html, const char *filename)
{
    // Name, constant and pushed arguments belong together; change all three when adding another
    // twin.
    return VMMHT_TASK("HtmlToEMLFileAsync", fn_mht_htmltoemlfile,
                      t->pushStringArg(html, get_Utf8()) && t->pushStringArg(filename, get_Utf8()));
}

#undef VMMHT_TASK
