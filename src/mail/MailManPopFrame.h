// The call frame of the mail manager's POP3 methods: the object's lock for the whole call, the
// log context named after the method (which clears the previous call's log), a progress
// monitor from the application's callback object, the SocketParams around it, and
// popResult(ok), which logs "Success." or "Failed." and answers ok. Also the holder that sets
// the POP3 engine's progress units for a scope and puts them back to 0.
#pragma once

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "mail/Pop3.h"
#include "net/SocketParams.h"

#define MM_POP_FRAME(NAME)                                                                                             \
    CritSecExitor cs(this);                                                                                            \
    LogContextExitor ctx(*this, NAME);                                                                                 \
    ProgressMonitorPtr pmp(ev, (unsigned)get_HeartbeatMs(), (unsigned)get_PercentDoneScale(), 0);                      \
    SocketParams sp(pmp.getPm());                                                                                      \
    auto popResult = [this](bool ok) {                                                                                 \
        logSuccessFailure(ok);                                                                                         \
        return ok;                                                                                                     \
    };                                                                                                                 \
    (void)popResult

namespace velmora {

// Progress units of the engine's commands (10 after sending, 10 after reading) for a scope.
class PopProgressUnits {
public:
    PopProgressUnits(Pop3 &pop, unsigned units) : m_pop(pop) { set(units); }
    ~PopProgressUnits() { set(0); }
    void set(unsigned units) { m_pop.m_sendProgressUnits = m_pop.m_recvProgressUnits = units; }

private:
    Pop3 &m_pop;
};

} // namespace velmora
