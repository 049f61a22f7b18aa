#pragma once
// Units of work (rows, or blocks of columns) shared between threads, in the
// order the literal loop visits them. A unit is "cleared" once it is known
// not to fail. A unit is written only when every earlier unit is cleared, so
// the first failure in the literal order stops everything after it
// unwritten.

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

namespace tavrin {

class registre_unites {
public:
    explicit registre_unites(std::int32_t nombre)
        : nombre_(nombre), degagees_(new bool[static_cast<std::size_t>(nombre)]()) {}

    // Next unit to take, or -1 when none is left (or a failure stopped the work).
    std::int32_t prendre() {
        if (echec_.load(std::memory_order_acquire) != INT_MAX) return -1;
        const std::int32_t r = prochaine_.fetch_add(1, std::memory_order_relaxed);
        return r < nombre_ ? r : -1;
    }

    void degager(std::int32_t r) {
        bool avance = false;
        {
            std::lock_guard<std::mutex> verrou(m_);
            degagees_[static_cast<std::size_t>(r)] = true;
            while (prefixe_ < nombre_ && degagees_[static_cast<std::size_t>(prefixe_)]) {
                ++prefixe_;
                avance = true;
            }
            prefixe_publie_.store(prefixe_, std::memory_order_release);
        }
        if (avance) cv_.notify_all();
    }

    // Waits until units 0..r-1 are cleared; false when an earlier unit failed.
    bool attendre(std::int32_t r) {
        if (prefixe_publie_.load(std::memory_order_acquire) >= r) return true;
        std::unique_lock<std::mutex> verrou(m_);
        cv_.wait(verrou, [&] { return prefixe_ >= r || echec_.load(std::memory_order_relaxed) < r; });
        return prefixe_ >= r;
    }

    void echouer(std::int32_t r, std::exception_ptr e) {
        {
            std::lock_guard<std::mutex> verrou(m_);
            if (r < echec_.load(std::memory_order_relaxed)) {
                echec_.store(r, std::memory_order_release);
                erreur_ = std::move(e);
            }
        }
        cv_.notify_all();
    }

    std::exception_ptr erreur() const { return erreur_; }

    std::atomic<std::int32_t> faites{0};

private:
    const std::int32_t nombre_;
    std::unique_ptr<bool[]> degagees_;
    std::int32_t prefixe_ = 0;
    std::atomic<std::int32_t> prefixe_publie_{0};
    std::atomic<std::int32_t> prochaine_{0};
    std::atomic<std::int32_t> echec_{INT_MAX};
    std::exception_ptr erreur_;
    std::mutex m_;
    std::condition_variable cv_;
};

}  // namespace tavrin
