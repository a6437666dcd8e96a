// The method frame of ClsEmail: the object's lock for the whole call and the full prologue
// (ClsBase::enterContextBase) under the method's name; `log` names the object's log.
//
// Any call may restructure the tree, so the frame forgets the list of attachments that the
// attachment readers keep; only those readers use the READ frame, which keeps it (walking the
// attachments by index then costs one tree walk, not one per index).
#pragma once

#include "email/ClsEmail.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"

#define VM_EMAIL_CALL(name)                                                                                            \
    velmora::CritSecExitor emailCallLock(this);                                                                        \
    forgetAttachments();                                                                                               \
    velmora::LogContextExitor emailCallCtx(*this, name);                                                               \
    velmora::LogBase &log = m_log;                                                                                     \
    (void)log

#define VM_EMAIL_READ(name)                                                                                            \
    velmora::CritSecExitor emailCallLock(this);                                                                        \
    velmora::LogContextExitor emailCallCtx(*this, name);                                                               \
    velmora::LogBase &log = m_log;                                                                                     \
    (void)log

// Only the lock (plain accessors that log nothing).
#define VM_EMAIL_LOCK()                                                                                                \
    velmora::CritSecExitor emailCallLock(this);                                                                        \
    forgetAttachments()
