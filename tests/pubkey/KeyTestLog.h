// A log that keeps its error texts, for assertions on the messages of the key tests.
#pragma once

#include <string>

#include "foundation/LogBase.h"

namespace keytest {

class TextLog : public velmora::LogNull {
public:
    bool LogError(const char *t) override
    {
        text += t;
        text += "\n";
        return true;
    }
    std::string text;
};

} // namespace keytest
