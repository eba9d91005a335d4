#pragma once

namespace Quillmark {

// The base of the objects that code on one thread reports to while they live
// (what an import met on its way: a failure, files it could not name, values
// or shapes it left out). Each object links to the one that was innermost on
// its thread when it was made, so that scopes nest and a note reaches every
// scope still open, the innermost first. Outside any scope a note goes
// nowhere. A derived class keeps what was noted to it:
//     class Met final : public ThreadScope<Met> { ... };
template <typename Derived>
class ThreadScope {
public:
    ThreadScope(const ThreadScope &) = delete;
    ThreadScope &operator=(const ThreadScope &) = delete;

protected:
    ThreadScope() : m_outer(s_innermost) { s_innermost = this; }
    ~ThreadScope() { s_innermost = m_outer; }

    // Whether a scope is open on this thread.
    static bool anyOpen() { return s_innermost != nullptr; }

    // Calls `f` with every scope open on this thread, the innermost first.
    template <typename F>
    static void forEachOpen(F &&f)
    {
        for (ThreadScope *scope = s_innermost; scope; scope = scope->m_outer)
            f(static_cast<Derived &>(*scope));
    }

private:
    ThreadScope *m_outer;
    static inline thread_local ThreadScope *s_innermost = nullptr;
};

} // namespace Quillmark
