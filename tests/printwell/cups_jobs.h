// The jobs a CUPS server has recorded for a queue, finished ones included, as
// it tells them to any IPP client (Get-Jobs, every attribute): their numbers,
// titles and the options they were sent with. For the tests that check what
// reached the test's own server (cups_server.h).
#pragma once

#include <cups/cups.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace printwell::testing {

struct CupsJob {
    int id = 0;
    std::string name;  // job-name: the title
    // Every other attribute the server keeps, as ippAttributeString writes
    // its values ("2", "two-sided-long-edge", "iso_a4_210x297mm").
    std::map<std::string, std::string> attributes;

    std::string Attribute(const std::string& attribute) const {
        auto found = attributes.find(attribute);
        return found == attributes.end() ? std::string() : found->second;
    }
};

// The jobs of `queue` on the server at `address` ("127.0.0.1:PORT"), by
// number; none when the server cannot be asked.
inline std::vector<CupsJob> CupsJobs(const std::string& address, const std::string& queue) {
    const std::size_t colon = address.rfind(':');
    const std::string host = address.substr(0, colon);
    const int port = std::stoi(address.substr(colon + 1));
    struct HttpClose {
        void operator()(http_t* http) const { httpClose(http); }
    };
    struct IppDelete {
        void operator()(ipp_t* ipp) const { ippDelete(ipp); }
    };
    std::unique_ptr<http_t, HttpClose> http(
        httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr));
    if (!http) return {};
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    const std::string uri = "ipp://" + address + "/printers/" + queue;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    std::unique_ptr<ipp_t, IppDelete> response(cupsDoRequest(http.get(), request, "/"));
    std::vector<CupsJob> jobs;
    if (!response) return jobs;
    CupsJob* job = nullptr;
    for (ipp_attribute_t* attribute = ippFirstAttribute(response.get()); attribute;
         attribute = ippNextAttribute(response.get())) {
        if (ippGetGroupTag(attribute) != IPP_TAG_JOB || !ippGetName(attribute)) {
            job = nullptr;  // between two jobs
            continue;
        }
        if (!job) job = &jobs.emplace_back();
        const std::string name = ippGetName(attribute);
        char value[1024];
        ippAttributeString(attribute, value, sizeof value);
        if (name == "job-id") {
            job->id = ippGetInteger(attribute, 0);
        } else if (name == "job-name") {
            job->name = value;
        } else {
            job->attributes[name] = value;
        }
    }
    std::sort(jobs.begin(), jobs.end(), [](const CupsJob& a, const CupsJob& b) { return a.id < b.id; });
    return jobs;
}

}  // namespace printwell::testing
