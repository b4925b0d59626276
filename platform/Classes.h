// Root classes in the manner of a component library: TObject, TComponent with
// an optional owner, events bound to an object, and the general Exception.
#ifndef SONDRIX2_PLATFORM_CLASSES_H
#define SONDRIX2_PLATFORM_CLASSES_H

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class TObject
{
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};

// General exception class; every exception the program raises derives from it.
class Exception : public std::runtime_error
{
public:
    explicit Exception(const std::string& message)
        : std::runtime_error(message)
    {
    }
    std::string Message() const { return what(); }
};

// A component may have an owner; the owner destroys the components it still
// owns when it is destroyed, and a component destroyed first detaches itself.
class TComponent : public TObject
{
public:
    explicit TComponent(TComponent* owner = nullptr);
    ~TComponent() override;

    TComponent* Owner() const { return m_owner; }
    int ComponentCount() const { return static_cast<int>(m_components.size()); }

private:
    void insertComponent(TComponent* child);
    void removeComponent(TComponent* child);

    TComponent* m_owner = nullptr;
    std::vector<TComponent*> m_components;
};

// An event: a handler bound to an object (the object plus one of its member
// operations), or nothing. Raisers call it only when it is assigned.
template <typename... Args>
class TEvent
{
public:
    TEvent() = default;

    template <typename C>
    TEvent(C* object, void (C::*method)(Args...))
        : m_object(object)
        , m_call([object, method](Args... args) { (object->*method)(std::forward<Args>(args)...); })
    {
    }

    // Binds any callable; `object` is the object the handler belongs to.
    template <typename F>
    static TEvent bind(TObject* object, F&& callable)
    {
        TEvent event;
        event.m_object = object;
        event.m_call = std::function<void(Args...)>(std::forward<F>(callable));
        return event;
    }

    explicit operator bool() const { return static_cast<bool>(m_call); }
    TObject* Object() const { return m_object; }
    void operator()(Args... args) const { m_call(std::forward<Args>(args)...); }

private:
    TObject* m_object = nullptr;
    std::function<void(Args...)> m_call;
};

#endif // SONDRIX2_PLATFORM_CLASSES_H
