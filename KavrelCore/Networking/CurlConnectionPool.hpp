#pragma once

#include "KavrelCore/Networking/CurlLibrary.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrel {

/// The libcurl handles of `CurlHTTPClient`, kept between requests so that a connection (and
/// its TLS session) serves many requests instead of one: each idle entry is an easy handle
/// with the multi handle that owns its open connections. The entries share one DNS cache and
/// one TLS session cache, so even a new connection to a known host resumes its session.
///
/// `take` hands out an idle entry, or a new one; the lease gives it back when it ends (at most
/// `maxIdle` are kept). One lease belongs to one thread at a time. Thread-safe. libcurl is
/// opened by the first `take`, not before: a pool that never serves a request costs nothing.
class CurlConnectionPool : public std::enable_shared_from_this<CurlConnectionPool> {
public:
    struct Handles {
        explicit Handles(const CurlLibrary& curl);
        ~Handles();
        Handles(const Handles&) = delete;
        Handles& operator=(const Handles&) = delete;

        /// Raw handles with `get()`, as the transfer code reads them.
        struct Easy {
            CURL* handle = nullptr;
            CURL* get() const { return handle; }
        } easy;
        struct Multi {
            CURLM* handle = nullptr;
            CURLM* get() const { return handle; }
        } multi;

    private:
        const CurlLibrary& curl_;
    };

    class Lease {
    public:
        Lease(std::shared_ptr<CurlConnectionPool> pool, std::unique_ptr<Handles> handles);
        ~Lease();
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = default;

        Handles* operator->() const { return handles_.get(); }
        explicit operator bool() const { return handles_ && handles_->easy.handle && handles_->multi.handle; }

    private:
        std::shared_ptr<CurlConnectionPool> pool_;
        std::unique_ptr<Handles> handles_;
    };

    static constexpr std::size_t maxIdle = 8;

    static std::shared_ptr<CurlConnectionPool> create();
    ~CurlConnectionPool();

    /// An entry ready for a new request (its options reset, its connections kept); an empty one
    /// when libcurl cannot be opened.
    Lease take();

private:
    CurlConnectionPool();
    void start();
    void giveBack(std::unique_ptr<Handles> handles);

    /// libcurl and the shared caches, set up by the first `take` (under `lock_`).
    const CurlLibrary* curl_ = nullptr;
    bool started_ = false;
    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;
    std::mutex lock_;
    std::vector<std::unique_ptr<Handles>> idle_;
};

}  // namespace kavrel
