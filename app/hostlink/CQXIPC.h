// One shared-memory segment of elements of T: the data object (the elements
// followed by 16 guard bytes) and its companion object (the element count
// and an interprocess recursive mutex). The host creates and fills the
// segments; the program opens them, and its destructor removes both names.
#pragma once

#include "hostlink/IPCParams.h"
#include "hostlink/ipcMutex.h"
#include "hostlink/segmentFolder.h"
#include "support/QxTrace.h"

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/file_mapping.hpp>
#include <boost/interprocess/mapped_region.hpp>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

enum CQXIPCResult : int {
    CQXIPC_OK = 0,
    CQXIPC_MEMALLOC_FAILURE = -1000,
    CQXIPC_NOT_OPEN = -1001,
    CQXIPC_UNLOCK_FAILURE = -1002,
    CQXIPC_HOLDER_GONE = -1003,
    CQXIPC_SHM_OPEN_NOT_READY = -1004,
    CQXIPC_VERIFY_FAILURE = -1005,
    CQXIPC_NEWALLOC_FAILURE = -1006,
};

template <typename T>
class CQXIPC {
public:
    // Count 0 opens the host's segment (the creator's count wins); any other
    // count creates the segment. Failures are thrown as the int codes above.
    CQXIPC(const char* name, uint64_t count)
        : m_name(name), m_infoName(qxipc::companionName(name)), m_count(count)
    {
        if (count != 0)
            createSharedMem();
        else
            openSharedMem();
    }

    ~CQXIPC()
    {
        // A host waiting on the lock must not wait for a process that is gone.
        while (m_heldLevels > 0 && unlock() == 0) {
        }
        m_infoRegion.reset();
        m_dataRegion.reset();
        m_infoObject.reset();
        m_dataObject.reset();
        try {
            qxipc::removeSegment(m_name);
        } catch (...) {
        }
    }

    CQXIPC(const CQXIPC&) = delete;
    CQXIPC& operator=(const CQXIPC&) = delete;

    void openSharedMem()
    {
        if (m_info)
            return;
        try {
            qxipc::prepareFolders();
            mapObject(m_infoName.c_str(), m_infoObject, m_infoRegion);
            mapObject(m_name, m_dataObject, m_dataRegion);
            if (m_infoRegion->get_size() < sizeof(shmInfoStruct))
                throw std::runtime_error("companion object too short");
            auto* info = static_cast<shmInfoStruct*>(m_infoRegion->get_address());
            const uint64_t count = info->count;
            // Nothing may be read outside the mapping: the data object must
            // hold the count the companion announces, and its guard.
            if (count > (std::numeric_limits<uint64_t>::max() - kGuardBytes) / sizeof(T) ||
                m_dataRegion->get_size() < count * sizeof(T) + kGuardBytes)
                throw std::runtime_error("data object shorter than its count");
            m_count = count;
            m_info = info;
            m_data = static_cast<T*>(m_dataRegion->get_address());
        } catch (const boost::interprocess::interprocess_exception& e) {
            releaseMappings();
            QXTRACE("WB-OpenSharedMem(), exception CQXIPC_SHM_OPEN_NOT_READY", e.what());
            throw int(CQXIPC_SHM_OPEN_NOT_READY);
        } catch (...) {
            releaseMappings();
            QXTRACE("WB-OpenSharedMem(), exception", "CQXIPC_SHM_OPEN_NOT_READY");
            throw int(CQXIPC_SHM_OPEN_NOT_READY);
        }
    }

    // The creator's side (the host).
    void createSharedMem()
    {
        const unsigned long long dataBytes = m_count * sizeof(T) + kGuardBytes;
        try {
            qxipc::prepareFolders();
            qxipc::removeSegment(m_name);
            bool sized = qxipc::createObjectFile(qxipc::objectPath(m_infoName.c_str()), sizeof(shmInfoStruct));
            sized = qxipc::createObjectFile(qxipc::objectPath(m_name), dataBytes) && sized;
            if (!sized) {
                QXTRACE("WB-createSharedMem(), exception", "CQXIPC_MEMALLOC_FAILURE");
                throw int(CQXIPC_MEMALLOC_FAILURE);
            }
            mapObject(m_infoName.c_str(), m_infoObject, m_infoRegion);
            mapObject(m_name, m_dataObject, m_dataRegion);
        } catch (int) {
            releaseMappings();
            throw;
        } catch (const std::exception& e) {
            releaseMappings();
            QXTRACE("WB-createSharedMem(), CQXIPC_NEWALLOC_FAILURE", e.what());
            throw int(CQXIPC_NEWALLOC_FAILURE);
        }
        m_data = static_cast<T*>(m_dataRegion->get_address());
        std::memset(reinterpret_cast<unsigned char*>(m_data) + m_count * sizeof(T), kGuardValue, kGuardBytes);
        m_info = static_cast<shmInfoStruct*>(m_infoRegion->get_address());
        qxipc::mutexInit(m_info);
        m_info->count = m_count;
    }

    // One attempt at the companion's mutex: 0 held (also again by the same
    // thread), 1 someone else holds it, -1001 not open.
    int lock()
    {
        if (!m_info)
            return CQXIPC_NOT_OPEN;
        const int rc = qxipc::mutexTryLock(m_info);
        if (rc == 0)
            ++m_heldLevels;
        return rc;
    }

    // Tries until the lock is held, sleeping a little between tries. A holder
    // that has ended can never let go: -1003 then, and also when no holder
    // names itself for a second (it names itself right after taking the lock).
    int waitLock()
    {
        using namespace std::chrono;
        constexpr auto pause = milliseconds(1);
        constexpr auto unnamedLimit = seconds(1);
        steady_clock::time_point unnamedSince{};
        int rc;
        while ((rc = lock()) == 1) {
            switch (qxipc::mutexHolder(m_info)) {
            case qxipc::MutexHolder::Gone:
                return CQXIPC_HOLDER_GONE;
            case qxipc::MutexHolder::Unnamed:
                if (unnamedSince == steady_clock::time_point{})
                    unnamedSince = steady_clock::now();
                else if (steady_clock::now() - unnamedSince >= unnamedLimit)
                    return CQXIPC_HOLDER_GONE;
                break;
            case qxipc::MutexHolder::Alive:
                unnamedSince = {};
                break;
            }
            std::this_thread::sleep_for(pause);
        }
        return rc;
    }

    int unlock()
    {
        if (!m_info)
            return CQXIPC_NOT_OPEN;
        if (!qxipc::mutexUnlock(m_info))
            return CQXIPC_UNLOCK_FAILURE;
        --m_heldLevels;
        return CQXIPC_OK;
    }

    // 0 when the 16 guard bytes after the elements still hold 8, else -1005.
    int verifyMem() const
    {
        if (!m_data)
            return CQXIPC_VERIFY_FAILURE;
        const auto* guard = reinterpret_cast<const unsigned char*>(m_data) + m_count * sizeof(T);
        for (int i = 0; i < kGuardBytes; ++i)
            if (guard[i] != kGuardValue)
                return CQXIPC_VERIFY_FAILURE;
        return CQXIPC_OK;
    }

    T* getDataPtr() const { return m_data; }
    uint64_t count() const { return m_count; }
    const char* name() const { return m_name; }

private:
    void mapObject(const char* name, std::unique_ptr<boost::interprocess::file_mapping>& object,
                   std::unique_ptr<boost::interprocess::mapped_region>& region)
    {
        using namespace boost::interprocess;
        const std::string path = qxipc::objectPath(name);
        // The folder is private to this user; the file itself must not be a
        // link. A refused file fails like one the library cannot open.
        try {
            qxipc::checkObjectFile(path);
        } catch (const std::runtime_error& e) {
            throw interprocess_exception(e.what());
        }
        object = std::make_unique<file_mapping>(path.c_str(), read_write);
        region = std::make_unique<mapped_region>(*object, read_write);
    }

    void releaseMappings()
    {
        m_info = nullptr;
        m_data = nullptr;
        m_infoRegion.reset();
        m_dataRegion.reset();
        m_infoObject.reset();
        m_dataObject.reset();
    }

    const char* m_name;
    const std::string m_infoName;
    uint64_t m_count;
    T* m_data = nullptr;
    shmInfoStruct* m_info = nullptr;
    std::unique_ptr<boost::interprocess::file_mapping> m_infoObject;
    std::unique_ptr<boost::interprocess::file_mapping> m_dataObject;
    std::unique_ptr<boost::interprocess::mapped_region> m_infoRegion;
    std::unique_ptr<boost::interprocess::mapped_region> m_dataRegion;
    int m_heldLevels = 0;
};
