#pragma once

#include <array>

namespace platform {

// While it lives, the installer and the uninstaller can see that the form runs (two
// named mutexes: one in this session, one across sessions) and leave its files alone
// instead of failing on locked files halfway. Windows only.
class RunningMark {
public:
    RunningMark();
    ~RunningMark();

    RunningMark(const RunningMark &) = delete;
    RunningMark &operator=(const RunningMark &) = delete;

private:
    std::array<void *, 2> m_handles{};
};

}
