#include "owned.h"

#include <stdexcept>
#include <string>

OwnedJob::OwnedJob() : job_(MakeRunJob()), port_(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1))
{
    // Before any process joins: the port reports only what joins after it is set.
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {};
    association.CompletionPort = port_.Get();
    if (!port_.Valid() || !SetInformationJobObject(job_.Get(), JobObjectAssociateCompletionPortInformation,
                                                   &association, sizeof association))
        throw std::runtime_error("cannot give a job its completion port (error " + std::to_string(GetLastError()) + ")");
}

bool OwnedJob::NextEvent(DWORD milliseconds, JobEvent& event) const
{
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    if (!GetQueuedCompletionStatus(port_.Get(), &message, &key, &detail, milliseconds))
        return false;
    // A job's port gives the process id of its event in place of an OVERLAPPED.
    event.processId = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(detail));
    event.kind = message == JOB_OBJECT_MSG_NEW_PROCESS ? JobEvent::Kind::Joined : JobEvent::Kind::Other;
    return true;
}

void OwnedJob::ForgetEvents() const
{
    JobEvent event;
    while (NextEvent(0, event)) {
    }
}
