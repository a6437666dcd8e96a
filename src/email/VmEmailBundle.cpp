// VmEmailBundle: the forwarding members of the e-mail bundle handle (see VmEmailBundle.h).
#include "email/VmEmailBundle.h"

#include <new>

#include "api/ClsStringArray.h"
#include "api/HandleCall.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "api/ClsTask.h"
#include "api/VmTask.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/VmEmail.h"

using velmora::ClsBase;
using velmora::ClsEmailBundle;

namespace {
velmora::HandleCall<VmEmailBundle, ClsEmailBundle> fwd(VmEmailBundle &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsEmailBundle>(h, method);
}
} // namespace

VmEmailBundle::VmEmailBundle()
{
    ClsEmailBundle *b = ClsEmailBundle::createNewCls();
    if (b)
        adoptImpl(static_cast<void *>(b), static_cast<ClsBase *>(b));
}

VmEmailBundle::~VmEmailBundle() {}

VmEmailBundle::VmEmailBundle(const VmEmailBundle &) : VmMultiByteBase() {}

VmEmailBundle &VmEmailBundle::operator=(const VmEmailBundle &) { return *this; }

VmEmailBundle *VmEmailBundle::createNew() { return new (std::nothrow) VmEmailBundle(); }

void VmEmailBundle::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    ClsEmailBundle *b = static_cast<ClsEmailBundle *>(impl);
    adoptImpl(static_cast<void *>(b), static_cast<ClsBase *>(b));
}

int VmEmailBundle::get_MessageCount() { return fwd(*this).read(0, &ClsEmailBundle::get_MessageCount); }

bool VmEmailBundle::AddEmail(VmEmail &email) { return fwd(*this).status(&ClsEmailBundle::AddEmail, email); }

VmEmail *VmEmailBundle::GetEmail(int index) { return fwd(*this).handle<VmEmail>(&ClsEmailBundle::GetEmail, index); }

bool VmEmailBundle::RemoveEmailByIndex(int index) { return fwd(*this).status(&ClsEmailBundle::RemoveEmailByIndex, index); }

bool VmEmailBundle::RemoveEmail(VmEmail &email) { return fwd(*this).status(&ClsEmailBundle::RemoveEmail, email); }

VmEmail *VmEmailBundle::FindByHeader(const char *headerFieldName, const char *headerFieldValue)
{
    return fwd(*this).handle<VmEmail>(&ClsEmailBundle::FindByHeader, headerFieldName, headerFieldValue);
}

VmStringArray *VmEmailBundle::GetUidls() { return fwd(*this).handle<VmStringArray>(&ClsEmailBundle::GetUidls); }

void VmEmailBundle::SortBySubject(bool ascending) { fwd(*this).action(&ClsEmailBundle::SortBySubject, ascending); }

void VmEmailBundle::SortByDate(bool ascending) { fwd(*this).action(&ClsEmailBundle::SortByDate, ascending); }

void VmEmailBundle::SortBySender(bool ascending) { fwd(*this).action(&ClsEmailBundle::SortBySender, ascending); }

void VmEmailBundle::SortByRecipient(bool ascending) { fwd(*this).action(&ClsEmailBundle::SortByRecipient, ascending); }

bool VmEmailBundle::GetXml(VmString &outXml) { return fwd(*this).status(&ClsEmailBundle::GetXml, outXml); }

const char *VmEmailBundle::getXml() { return velmora::ringMethod(*this, nextResultString(), &VmEmailBundle::GetXml); }

const char *VmEmailBundle::xml() { return getXml(); }

bool VmEmailBundle::SaveXml(const char *filename) { return fwd(*this).status(&ClsEmailBundle::SaveXml, filename); }

bool VmEmailBundle::LoadXml(const char *filename) { return fwd(*this).status(&ClsEmailBundle::LoadXml, filename); }

bool VmEmailBundle::LoadXmlString(const char *xmlStr) { return fwd(*this).status(&ClsEmailBundle::LoadXmlString, xmlStr); }

void VmEmailBundle::dispose() { fwd(*this).apply(&ClsEmailBundle::dotNetDispose); }

bool VmEmailBundle::LoadTaskResult(VmTask &task)
{
    if (!isValidHandle())
        return false;
    velmora::ClsTask *t = task.getTask();
    if (!t || !t->isValidTask())
        return false;
    ClsBase *b = t->refResultObject(ClsBase::kClsEmailBundle);
    if (!b)
        return false;
    ClsEmailBundle *bundle = static_cast<ClsEmailBundle *>(b);
    adoptImpl(static_cast<void *>(bundle), static_cast<ClsBase *>(bundle));
    return true;
}
