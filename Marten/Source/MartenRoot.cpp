/*
 * Starts the clock before the start hook, then loops until OnUpdate returns false; the test comes
 * last, so one pass always runs.
 */
#include "Marten/MartenRoot.h"

#include "Marten/Timer.h"

namespace Marten {

bool MartenRoot::Init(int argc, char** argv) {
    if (!Timer::Init()) {
        return false;
    }
    return OnInit(argc, argv);
}

void MartenRoot::Run() {
    m_running = true;
    do {
        m_networkManager.Update();
        m_eventManager.Update();
        if (!OnUpdate()) {
            m_running = false;
        }
    } while (m_running);
    m_networkManager.Close();
}

}  // namespace Marten
