#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kestrel {

// How far one connection to the router got, and what became of each command
// that could change its settings (`console info off`, the two settings,
// `save`), in the order they were run. The session records it as it goes;
// a front end reads it to tell an administrator what reached the router,
// also when the execution is cut short. Passwords, the probe and
// `administrator` are never recorded.
class CCommandLog {
public:
    // How far the connection got, in order.
    enum class Stage {
        NotConnected,   // nothing reached the router
        Connecting,     // the connect was started
        Connected,      // the console has said something
        LoggedIn,       // the login password was accepted
        Administrator,  // administrator mode was entered
    };
    enum class Fate {
        Sent,      // sent (or being sent), no answer judged yet
        Accepted,  // the console came back to its prompt without its error marker
        Refused,   // the console answered with its error marker (or asked for a password)
        NoReply,   // sent, or its sending failed part-way, and never answered
        NotSent,   // the connection had already failed: nothing was typed
    };
    struct Entry {
        std::string command;  // as typed, without its line end
        Fate fate = Fate::Sent;
    };
    // Told after every change.
    using Observer = std::function<void(const CCommandLog& log)>;

    void SetObserver(Observer observer) { m_observer = std::move(observer); }

    // A new connection: nothing recorded yet.
    void Reset();
    // Moves on to `stage`; a stage already passed is kept.
    void Reach(Stage stage);
    void Sending(const char* commandLine);
    // The last command sent ended with `fate`.
    void Judged(Fate fate);

    Stage Reached() const { return m_stage; }
    const std::vector<Entry>& Entries() const { return m_entries; }
    // The last `save` was accepted.
    bool Saved() const;
    // Something was accepted (or may have been) that no accepted `save`
    // has made permanent: the running settings may differ from the saved.
    bool UnsavedChanges() const;

    // The stable names of the stages and fates, as --json gives them.
    static const char* StageName(Stage stage);
    static const char* FateName(Fate fate);

private:
    void Changed();
    static bool IsSave(const Entry& entry);
    static bool MayHaveApplied(const Entry& entry);

    Stage m_stage = Stage::NotConnected;
    std::vector<Entry> m_entries;
    Observer m_observer;
};

}  // namespace kestrel
