#include "platform/RunningMark.h"

#include <windows.h>

namespace platform {

namespace {

// The installer looks for these exact names.
constexpr std::array<const wchar_t *, 2> MarkNames
    = {L"BrevatoV3RegistrationForm", L"Global\\BrevatoV3RegistrationForm"};

}

RunningMark::RunningMark()
{
    // A mark that cannot be made (the global one needs a right a locked-down account may
    // lack) only weakens the installer's check; the form runs all the same.
    for (std::size_t i = 0; i < MarkNames.size(); ++i)
        m_handles[i] = CreateMutexW(nullptr, FALSE, MarkNames[i]);
}

RunningMark::~RunningMark()
{
    for (void *handle : m_handles) {
        if (handle)
            CloseHandle(handle);
    }
}

}
