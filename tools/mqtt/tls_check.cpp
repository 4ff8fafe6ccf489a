#include "mqtt/tls_check.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <utility>

namespace taverlin::mqtt {
namespace {

constexpr char kVerifyFailed[] = "certificate verify failed";

// Whether the broker's own certificate, the first of the chain it showed,
// names `host` (a DNS name or an IP address).
bool NamesHost(const SSL* ssl, const std::string& host) {
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    X509* own = chain && sk_X509_num(chain) > 0 ? sk_X509_value(chain, 0) : nullptr;
    return own == nullptr || X509_check_host(own, host.c_str(), host.size(), 0, nullptr) == 1 ||
           X509_check_ip_asc(own, host.c_str(), 0) == 1;
}

}  // namespace

void TlsCheck::Watch(const std::string& broker, const std::string& host, Report report) {
    broker_ = broker;
    host_ = host;
    report_ = std::move(report);
}

void TlsCheck::Logged(mosquitto* handle, int level, const char* line) {
    if (!report_ || level != MOSQ_LOG_ERR || std::strstr(line, kVerifyFailed) == nullptr) return;
    // The failed handshake's state is still the connection's while the
    // library logs its failure.
    const auto* ssl = static_cast<const SSL*>(mosquitto_ssl_get(handle));
    const long code = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
    if (code == X509_V_OK) return;
    // libmosquitto checks the host name in a callback of its own, which
    // leaves OpenSSL's reason unspecified: the name is checked here again.
    const bool other_host = code == X509_V_ERR_HOSTNAME_MISMATCH || code == X509_V_ERR_IP_ADDRESS_MISMATCH ||
                            (code == X509_V_ERR_UNSPECIFIED && !NamesHost(ssl, host_));
    const std::string what = other_host ? "is not made for the host " + host_
                                        : std::string("is refused (") + X509_verify_cert_error_string(code) +
                                              "; is it signed by an authority of --mqtt-ca?)";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (said_ == what) return;
        said_ = what;
    }
    report_("mqtt: " + broker_ + ": the broker's certificate " + what + "; trying again (--mqtt-insecure skips the check)");
}

void TlsCheck::Passed() {
    std::lock_guard<std::mutex> lock(mutex_);
    said_.clear();
}

}  // namespace taverlin::mqtt
