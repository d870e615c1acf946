/*
 * Writes a minimal CA configuration, an empty index and a first serial into its own temporary
 * folder, then runs openssl twice: once for a P-256 key and a request that carries the IP subject
 * name and a CA constraint, then `openssl ca -selfsign` to sign that request with the same key
 * over the given window. The key and certificate stay in that folder as long as the object lives;
 * certificate() and key() only give their paths.
 */
#pragma once
// For tests: a self-signed certificate for 127.0.0.1 made with the openssl
// tool, valid between two times of the machine's clock (in the past too,
// which `openssl req` cannot make). It is its own CA file.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"

namespace tolvar::testing {

class TestCertificate {
public:
    TestCertificate(std::chrono::system_clock::time_point notBefore, std::chrono::system_clock::time_point notAfter) {
        // copy_extensions = copy carries the request's subjectAltName and basicConstraints into
        // the certificate; without it openssl ca would drop them.
        writeBytes(dir_.file("ca.cnf"), "[ca]\ndefault_ca = test\n[test]\ndatabase = " + dir_.file("index.txt") +
                                            "\nnew_certs_dir = " + dir_.path().string() + "\nserial = " +
                                            dir_.file("serial") +
                                            "\ndefault_md = sha256\npolicy = any\ncopy_extensions = copy\n"
                                            "unique_subject = no\n[any]\ncommonName = supplied\n");
        writeBytes(dir_.file("index.txt"), "");
        // openssl ca needs its index and serial files to exist before it signs.
        writeBytes(dir_.file("serial"), "01\n");
        run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1 -addext basicConstraints=critical,CA:TRUE -keyout " +
            key() + " -out " + dir_.file("request.pem"));
        run("openssl ca -batch -config " + dir_.file("ca.cnf") + " -selfsign -keyfile " + key() + " -in " +
            dir_.file("request.pem") + " -out " + certificate() + " -notext -startdate " + asn1Time(notBefore) +
            " -enddate " + asn1Time(notAfter));
    }

    std::string certificate() const { return dir_.file("cert.pem"); }
    std::string key() const { return dir_.file("key.pem"); }

private:
    static std::string asn1Time(std::chrono::system_clock::time_point at) {
        // Whole seconds in UTC, in the YYYYMMDDHHMMSSZ form that -startdate and -enddate take.
        const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
        std::tm utc{};
        ::gmtime_r(&seconds, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &utc);
        return text;
    }
    static void run(const std::string& command) {
        // Output is discarded; any nonzero status throws with the command text, so a failed step
        // stops the constructor.
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
    }
    TempDir dir_;
};

}  // namespace tolvar::testing
