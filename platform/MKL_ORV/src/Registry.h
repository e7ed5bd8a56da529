// Live-handle registry: opaque handles of the C interface map to shared objects, so that a
// null, freed or foreign handle is refused instead of dereferenced.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

namespace mklorv {

template <typename Object>
class Registry {
public:
    void* add(std::shared_ptr<Object> object)
    {
        void* key = object.get();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_objects.emplace(key, std::move(object));
        return key;
    }

    std::shared_ptr<Object> find(const void* key) const
    {
        if (!key)
            return nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(key);
        return it == m_objects.end() ? nullptr : it->second;
    }

    // The object lives on until its last user lets it go.
    std::shared_ptr<Object> remove(const void* key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(key);
        if (it == m_objects.end())
            return nullptr;
        std::shared_ptr<Object> object = std::move(it->second);
        m_objects.erase(it);
        return object;
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<const void*, std::shared_ptr<Object>> m_objects;
};

} // namespace mklorv
