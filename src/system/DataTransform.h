// DataTransform: an in-place byte transform that a data source applies as its decoder and a
// data output applies as its encoder (zip entry encryption is the main user: traditional
// PKWARE encryption and WinZip AES derive from it).
//
// Each call rewrites the n bytes in place with output of the same length. A transform keeps
// its running state between calls, so consecutive chunks must be passed in order. The base
// bodies change nothing and succeed. Sources and outputs own the transform they are given and
// delete it through the virtual destructor.
#pragma once

namespace velmora {

class LogBase;

class DataTransform {
public:
    DataTransform() {}
    virtual ~DataTransform() {}

    // False when the transform cannot go on (its state is then undefined).
    virtual bool _transformDecode(unsigned char *data, unsigned n, LogBase &log)
    {
        (void)data;
        (void)n;
        (void)log;
        return true;
    }
    virtual bool _transformEncode(unsigned char *data, unsigned n, LogBase &log)
    {
        (void)data;
        (void)n;
        (void)log;
        return true;
    }

private:
    DataTransform(const DataTransform &) = delete;
    DataTransform &operator=(const DataTransform &) = delete;
};

} // namespace velmora
