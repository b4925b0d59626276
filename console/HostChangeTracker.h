// THostChangeTracker: which hosts of a watched target came up or went down,
// from the addresses that answered in each completed run.
//
//   THostChangeTracker tracker(2);           // down after 2 missed runs
//   tracker.Start(answeredInFirstRun);       // what the first run printed
//   for (const THostChange& change : tracker.Feed(answeredInNextRun)) ...
//
// A host is up from its first answer on: at once when it was not up before
// (new, or back after it was reported down). It is down once it has missed
// `misses` runs in a row; a host that answers again before that was never
// reported gone. Runs that could not start are not fed at all.
#ifndef SONDRIX2_CONSOLE_HOSTCHANGETRACKER_H
#define SONDRIX2_CONSOLE_HOSTCHANGETRACKER_H

#include <map>
#include <string>
#include <vector>

struct THostChange
{
    std::string Ip; // the address that answered, as the engine pinged it
    bool Up = false; // true: new or back; false: gone
    bool operator==(const THostChange&) const = default;
};

class THostChangeTracker
{
public:
    explicit THostChangeTracker(int misses);

    // The first run: its hosts are up, nothing is a change.
    void Start(const std::vector<std::string>& answered);
    // A later run: the changes it brought, the downs first, each group in
    // address order.
    std::vector<THostChange> Feed(const std::vector<std::string>& answered);

    // Hosts that count as up now (a host that is missing runs but has not yet
    // missed enough of them among them).
    size_t UpCount() const { return m_missed.size(); }

private:
    // Address order: numeric where both are addresses of one family.
    struct AddressLess
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    int m_misses;
    // Every host that is up, with the runs it has missed in a row since it
    // last answered. A host reported down is forgotten.
    std::map<std::string, int, AddressLess> m_missed;
};

#endif // SONDRIX2_CONSOLE_HOSTCHANGETRACKER_H
