// Example: POST a JSON document and read the JSON reply (VmHttp, VmJsonObject,
// VmHttpResponse).
//
// Build it with the small project in examples/jsonpost/ (find_package(velmora)), or with
// pkg-config:
//   c++ jsonpost_example.cpp -o jsonpost_example $(pkg-config --static --cflags --libs velmora)
// Run it as
//   jsonpost_example URL [CA_FILE]
// for instance jsonpost_example http://127.0.0.1:8080/post against a server that echoes the
// request (httpbin's /post answers the posted document under "json"). For an https:// URL
// signed by a private CA, give the CA's PEM file: it is trusted process-wide (see
// https_example.cpp). The last line is "jsonpost example ok".
#include <cstdio>
#include <string>

#include <velmora/http/VmHttp.h>
#include <velmora/http/VmHttpResponse.h>
#include <velmora/json/VmJsonObject.h>
#include <velmora/pkcs/VmTrustedRoots.h>

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::printf("usage: %s URL [CA_FILE]\n", argv[0]);
        return 2;
    }
    VmTrustedRoots roots;
    if (argc == 3 && (!roots.LoadCaCertsPem(argv[2]) || !roots.Activate())) {
        std::printf("could not trust %s:\n%s\n", argv[2], roots.lastErrorText());
        return 1;
    }

    // The document to send: {"order":{"id":1042,"item":"Lötkolben","express":true}}
    VmJsonObject order;
    order.put_Utf8(true);
    order.UpdateInt("order.id", 1042);
    order.UpdateString("order.item", "L\xC3\xB6tkolben");
    order.UpdateBool("order.express", true);
    order.put_EmitCompact(true);

    VmHttp http;
    http.put_Utf8(true);
    http.put_ReadTimeout(20); // seconds
    http.SetRequestHeader("Accept", "application/json");
    VmHttpResponse *resp = http.PostJson3(argv[1], "application/json", order);
    if (!resp) {
        std::printf("POST failed:\n%s\n", http.lastErrorText());
        return 1;
    }
    resp->put_Utf8(true);
    const int status = resp->get_StatusCode();
    std::printf("POST %s: HTTP %d\n", argv[1], status);

    // The reply, parsed as JSON.
    VmJsonObject reply;
    reply.put_Utf8(true);
    bool ok = status == 200 && reply.Load(resp->bodyStr());
    delete resp;
    if (!ok) {
        std::printf("the reply is not a JSON document with status 200\n");
        return 1;
    }
    if (reply.HasMember("json.order.item")) {
        std::printf("the server received order %d for %s\n", reply.IntOf("json.order.id"),
                    reply.stringOf("json.order.item"));
        if (std::string(reply.stringOf("json.order.item")) != "L\xC3\xB6tkolben") {
            std::printf("the echoed item differs\n");
            return 1;
        }
    }
    std::printf("jsonpost example ok\n");
    return 0;
}
