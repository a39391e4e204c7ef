#include "KavrelCore/Networking/CurlConnectionPool.hpp"

namespace kavrel {

namespace {

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* locks) {
    (*static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(locks))[data].lock();
}

void unlockShare(CURL*, curl_lock_data data, void* locks) {
    (*static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(locks))[data].unlock();
}

}  // namespace

CurlConnectionPool::Handles::Handles(const CurlLibrary& curl) : curl_(curl) {
    easy.handle = curl_.easy_init();
    multi.handle = curl_.multi_init();
}

CurlConnectionPool::Handles::~Handles() {
    if (multi.handle) curl_.multi_cleanup(multi.handle);
    if (easy.handle) curl_.easy_cleanup(easy.handle);
}

CurlConnectionPool::Lease::Lease(std::shared_ptr<CurlConnectionPool> pool, std::unique_ptr<Handles> handles)
    : pool_(std::move(pool)), handles_(std::move(handles)) {}

CurlConnectionPool::Lease::~Lease() {
    if (pool_ && handles_) pool_->giveBack(std::move(handles_));
}

std::shared_ptr<CurlConnectionPool> CurlConnectionPool::create() {
    return std::shared_ptr<CurlConnectionPool>(new CurlConnectionPool());
}

CurlConnectionPool::CurlConnectionPool() = default;

CurlConnectionPool::~CurlConnectionPool() {
    idle_.clear();  // every easy handle lets go of the share before it is cleaned up
    if (share_) curl_->share_cleanup(share_);
}

void CurlConnectionPool::start() {
    started_ = true;
    curl_ = CurlLibrary::shared();
    if (!curl_) return;
    share_ = curl_->share_init();
    if (!share_) return;
    curl_->share_setopt(share_, CURLSHOPT_LOCKFUNC, lockShare);
    curl_->share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlockShare);
    curl_->share_setopt(share_, CURLSHOPT_USERDATA, &shareLocks_);
    // Connections themselves are not shared (libcurl does not support that across threads);
    // each entry keeps its own.
    curl_->share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_->share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlConnectionPool::Lease CurlConnectionPool::take() {
    std::unique_ptr<Handles> handles;
    {
        std::lock_guard guard(lock_);
        if (!started_) start();
        if (!curl_) return Lease(nullptr, nullptr);
        if (!idle_.empty()) {
            handles = std::move(idle_.back());  // the most recently used: its connection is warmest
            idle_.pop_back();
        }
    }
    if (!handles) {
        handles = std::make_unique<Handles>(*curl_);
    } else {
        // Options go; open connections, the TLS session and the DNS entries stay.
        curl_->easy_reset(handles->easy.handle);
    }
    if (handles->easy.handle && share_) curl_->easy_setopt(handles->easy.handle, CURLOPT_SHARE, share_);
    return Lease(shared_from_this(), std::move(handles));
}

void CurlConnectionPool::giveBack(std::unique_ptr<Handles> handles) {
    std::lock_guard guard(lock_);
    if (idle_.size() < maxIdle && handles->easy.handle && handles->multi.handle) idle_.push_back(std::move(handles));
    // Otherwise `handles` closes its connections here.
}

}  // namespace kavrel
