#pragma once

#include <QLibrary>
#include <QMessageLogger>

#include <type_traits>
#include <vector>

// The entry points of one outside library, bound by name once, at run time.
//
// A binding derives from LibraryBinding, lists the library's entries as members in lookup
// order, one line each, and calls bind() from its constructor. Each entry's type is the one
// its declaration in the library's header (interfaces/) has:
//
//     Entry<decltype(SDT_OpenPort)> openPort{*this, "SDT_OpenPort"};    // the system calls it
//     Unused<decltype(SDT_ResetSAM)> resetSAM{*this, "SDT_ResetSAM"};   // looked up, never called
//
// so a binding calls only through the library's own function types, and an entry the header
// does not declare does not build. Each member adds itself to the table as it is constructed,
// so the order of the members is the order of the lookups and adding an entry is one line.
// `openPort()` gives the function, null when it was not found; an Unused entry gives nothing,
// so code can call only entries that complete() requires.
class LibraryBinding {
public:
    LibraryBinding(const LibraryBinding &) = delete;
    LibraryBinding &operator=(const LibraryBinding &) = delete;

    // Every Entry (each entry the system calls) was found.
    bool complete() const {
        for (const Slot *slot : m_slots)
            if (slot->called && slot->address == nullptr)
                return false;
        return true;
    }

    // Unloads the library, if it was loaded, and empties every slot.
    void unbind() {
        for (Slot *slot : m_slots)
            slot->address = nullptr;
        if (m_library.isLoaded())
            m_library.unload();
    }

protected:
    class Slot {
    public:
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;

    protected:
        Slot(LibraryBinding &table, const char *name, bool called) : name(name), called(called) {
            table.m_slots.push_back(this);
        }
        QFunctionPointer function() const { return address; }

    private:
        friend class LibraryBinding;
        const char *const name;
        const bool called;
        QFunctionPointer address = nullptr;
    };

    // An entry the system calls, of the library's own function type `Fn` (decltype of the
    // header's declaration): a call through a pointer of another type is undefined, even
    // where only a const differs.
    template <typename Fn>
    class Entry : public Slot {
        static_assert(std::is_function_v<Fn>, "an entry is of a function type, not a pointer");

    public:
        Entry(LibraryBinding &table, const char *name) : Slot(table, name, true) {}
        // The function, null when the lookup failed.
        Fn *operator()() const { return reinterpret_cast<Fn *>(function()); }
    };

    // An entry that is looked up, and logged when missing, but never called. `Fn` only ties
    // it to the header's declaration; nothing of that type is handed out.
    template <typename Fn>
    class Unused : public Slot {
        static_assert(std::is_function_v<Fn>, "an entry is of a function type, not a pointer");

    public:
        Unused(LibraryBinding &table, const char *name) : Slot(table, name, false) {}
    };

    LibraryBinding() = default;
    // Slots point into the derived binding, gone by now: only the library is let go here.
    ~LibraryBinding() {
        if (m_library.isLoaded())
            m_library.unload();
    }

    // Loads `file` (the bare name; the platform's naming and search apply) and looks up
    // every entry in table order. A library that does not load writes `loadFailedLine` and
    // no lookup is made; each failed lookup writes "<name> load false". The lines carry no
    // file, line or function, whatever QT_MESSAGELOGCONTEXT says.
    void bind(const char *file, const char *loadFailedLine) {
        m_library.setFileName(QString::fromLatin1(file));
        if (!m_library.load()) {
            QMessageLogger().debug("%s", loadFailedLine);
            return;
        }
        for (Slot *slot : m_slots) {
            slot->address = m_library.resolve(slot->name);
            if (slot->address == nullptr)
                QMessageLogger().debug("%s load false", slot->name);
        }
    }

private:
    std::vector<Slot *> m_slots;
    QLibrary m_library;
};
