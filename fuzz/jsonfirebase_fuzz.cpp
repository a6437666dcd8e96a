// libFuzzer target of the Firebase event methods and the record search of the JSON object:
// the input is cut into lines that drive FirebaseApplyEvent, FirebasePut, FirebasePatch and
// FindRecordString on one object. Only the absence of faults and hangs is checked (the
// input's own JSON may be malformed, and a lenient load keeps what it can).
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "api/VmString.h"
#include "json/VmJsonObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= in.size() && lines.size() < 64) {
        size_t nl = in.find('\n', start);
        if (nl == std::string::npos)
            nl = in.size();
        lines.push_back(in.substr(start, nl - start));
        start = nl + 1;
    }
    VmJsonObject j;
    j.put_Utf8(true);
    j.Load("{\"users\":[{\"id\":\"a\",\"n\":1},{\"id\":\"b\",\"n\":[2]}],\"s\":\"x\"}");
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        const std::string &a = lines[i];
        const std::string &b = lines[i + 1];
        char op = a.empty() ? 0 : a[0];
        std::string rest = a.size() > 1 ? a.substr(1) : std::string();
        switch (op % 4) {
        case 0:
            j.FirebaseApplyEvent(rest.c_str(), b.c_str());
            break;
        case 1:
            j.FirebasePut(rest.c_str(), b.c_str());
            break;
        case 2:
            j.FirebasePatch(rest.c_str(), b.c_str());
            break;
        default:
            j.findRecordString("users", rest.c_str(), b.c_str(), false, "n");
            break;
        }
    }
    VmString out;
    j.Emit(out);
    return 0;
}
