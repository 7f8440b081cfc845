// Minutiae matching in three steps. Each minutia's neighbourhood is described twice: as a Minutia
// Cylinder-Code (a dense, rotation-invariant picture of where its neighbours lie and which way they
// point) and as a short list of its nearest neighbours (distance, bearing, relative direction). The
// pairs with the most similar cylinders become alignment candidates: the cylinder looks at every
// neighbour within its radius and tolerates a missed or spurious one, so a true pair ranks high
// even in a small common area where the neighbour lists disagree. Where spurious minutiae crowd the
// neighbourhoods (wet or noisy skin), the placements most pairs vote for add their best pairs as
// candidates. Each candidate aligns the probe onto the gallery and minutiae are paired greedily
// within a tolerance box that widens with distance from the anchor (skin stretches more away from
// it); the alignment is then refined on its pairs and paired again. Each pair is weighted by its
// neighbourhood support, by how close it lies in place and direction, and by type agreement. The
// ridges counted between paired gallery minutiae and their paired neighbours (carried in the
// template) are compared with the ridges between their partners in the probe (measured on the probe
// image, or carried by a probe template): chance pairings agree in geometry but often not in ridge
// counts. The best pairing, discounted by disagreeing counts and set against how many minutiae of
// each set lie in the common area (inside the convex hull of the other set, each counted by its
// reliability), gives the score. When the probe is an image, the gallery minutiae the best
// alignment leaves unpaired may still pair, for less, with what the probe's clean-up took away,
// and a pairing whose gallery minutiae do not follow the probe's ridges is discounted.
#include "fpsim/Matcher.h"

#include "Cylinder.h"
#include "Filters.h"
#include "MinutiaHull.h"
#include "RidgeCount.h"
#include "fpsim/Extractor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace fpsim {

namespace {

constexpr float kNeighbourRadius = 100.0f;
constexpr std::size_t kMaxNeighbours = 10;
constexpr std::size_t kAlignmentCandidates = 20; // pairs with the most similar cylinders
// Further candidates: the best pair of each of the placements most pairs vote for. Cylinders
// rank a true pair low where its neighbourhood is wet, noisy or cut by the frame, while the
// pairs around it still agree on where the finger lies.
constexpr std::size_t kVotedCandidates = 20;
constexpr int kVoteTurnBins = 16;         // over the half turn a placement can make
constexpr float kVoteShiftBin = 20.0f;    // pixels
constexpr float kVoteShiftReach = 700.0f; // a shift never exceeds the frame plus its diagonal
constexpr int kVoteShiftBins = int(2.0f * kVoteShiftReach / kVoteShiftBin);
constexpr float kMaxTurn = 0.5f * kPi; // between two placements of a finger
constexpr float kPairDistance = 8.0f;  // tolerance box at the anchor, pixels
constexpr float kPairDistanceGrowth = 0.035f;
constexpr float kPairAngle = 0.4f; // about 23 degrees
constexpr float kOverlapRadius =
    20.0f; // a minutia this far outside another set's hull is in its area
constexpr int kMinOverlap = 10;
// A minutia of this quality (clear ridges, well inside the finger) counts in full in the common
// area; a poorer one counts in proportion, but at least kLeastReliability.
constexpr float kReliableQuality = 40.0f;
constexpr float kLeastReliability = 0.3f;
// A pair none of whose neighbours correspond counts this much (0.25 before: on prints of small
// common areas, dry or distorted skin, true pairs often have no neighbour left that corresponds).
constexpr float kUnsupportedPair = 0.4f;
constexpr float kResidualDiscount = 0.7f; // weight lost by a pair at the tolerance box's edge
constexpr float kTypeMismatchWeight = 0.5f;
// A pair with what either side's clean-up took away counts this much of a clean pair (at 0.3 and
// at 0.5, 8 and 4 more genuine pairs of the shared real sets failed at their operating points:
// more weight lifts our synthetic impostors as much).
constexpr float kSecondaryWeight = 0.4f;
constexpr float kFullEvidence = 14.0f; // weighted pairs that count in full
constexpr float kFieldPoor = 0.4f;     // field agreement that leaves nothing of a pairing
// and from which it counts in full (0.8 before pairs without support counted 0.4: the real
// impostors they lifted follow the probe's ridges less well than true pairings do)
constexpr float kFieldGood = 0.85f;
constexpr float kOperatingRaw = 0.00123448f; // pairing measure scored exactly kPassMark
constexpr float kRidgeAgree = 0.55f;
constexpr float kRidgeOffByOne = -2.1f;
constexpr float kRidgeFarOff = -3.0f;
constexpr float kRidgeEvidenceWeight = 0.05f;
constexpr float kLocalRadius = 80.0f; // pairs this near show how the skin moved
// The tolerance of a pair with what the clean-up took away, placed by pairs this far off; one
// placed by pairs further off counts less (pairAside).
constexpr float kSecondaryTolerance = kPairDistance + kPairDistanceGrowth * kLocalRadius;
constexpr std::size_t kLocalPairs = 3; // of which the nearest so many
// Of the nearest pairs, so many show how the skin stretched there (an affine fit, held towards
// no stretch by kStrainPrior, px^2: pairs closer together than about its root, or in a line,
// give their weighted mean).
constexpr std::size_t kAffinePairs = 6;
constexpr double kStrainPrior = 400.0;
constexpr int kLocalRounds = 3;

// Difference of two directions already in [0, 2pi), in [0, pi].
inline float turn(float a, float b) {
    const float d = std::fabs(a - b);
    return d > kPi ? 2.0f * kPi - d : d;
}

struct Neighbour {
    float distance;
    float bearing;   // direction to the neighbour, relative to the minutia's direction
    float direction; // neighbour's direction relative to the minutia's
};

std::vector<std::vector<Neighbour>> localStructures(const std::vector<Minutia> &ms) {
    std::vector<std::vector<Neighbour>> out(ms.size());
    for (std::size_t i = 0; i < ms.size(); ++i) {
        auto &nbs = out[i];
        for (std::size_t j = 0; j < ms.size(); ++j) {
            if (i == j)
                continue;
            const float dx = ms[j].x - ms[i].x, dy = ms[j].y - ms[i].y;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > kNeighbourRadius || d < 1.0f)
                continue;
            nbs.push_back({d, wrapAngle(std::atan2(dy, dx) - ms[i].angle),
                           wrapAngle(ms[j].angle - ms[i].angle)});
        }
        std::sort(nbs.begin(), nbs.end(),
                  [](const Neighbour &a, const Neighbour &b) { return a.distance < b.distance; });
        if (nbs.size() > kMaxNeighbours)
            nbs.resize(kMaxNeighbours);
    }
    return out;
}

// How many neighbours of two local structures correspond (one to one). Neighbours are sorted
// by distance, so only a window of b is looked at for each neighbour of a.
int localMatches(const std::vector<Neighbour> &a, const std::vector<Neighbour> &b) {
    std::uint32_t used = 0;
    int matched = 0;
    std::size_t lo = 0;
    for (const Neighbour &na : a) {
        const float tol = 6.0f + 0.08f * na.distance;
        while (lo < b.size() && b[lo].distance < na.distance - tol)
            ++lo;
        int best = -1;
        float bestCost = 1e9f;
        for (std::size_t j = lo; j < b.size() && b[j].distance <= na.distance + tol; ++j) {
            if (used & (1u << j))
                continue;
            const Neighbour &nb = b[j];
            const float db = turn(na.bearing, nb.bearing);
            const float dr = turn(na.direction, nb.direction);
            if (db > 0.35f || dr > 0.5f)
                continue;
            const float cost = std::fabs(na.distance - nb.distance) / tol + db / 0.35f + dr / 0.5f;
            if (cost < bestCost) {
                bestCost = cost;
                best = int(j);
            }
        }
        if (best >= 0) {
            used |= 1u << best;
            ++matched;
        }
    }
    return matched;
}

struct Transform {
    float angle, cosA, sinA, tx, ty; // q = R p + t
    float px0 = 0.0f, py0 = 0.0f;    // anchor in the probe frame, for the widening box

    // Where the probe point (x, y) lands in the gallery's frame.
    float mapX(float x, float y) const { return cosA * x - sinA * y + tx; }
    float mapY(float x, float y) const { return sinA * x + cosA * y + ty; }
};

// The placement that lays probe minutia a onto gallery minutia b.
Transform anchoredAt(const Minutia &a, const Minutia &b) {
    Transform t;
    t.angle = b.angle - a.angle;
    t.cosA = std::cos(t.angle);
    t.sinA = std::sin(t.angle);
    t.tx = b.x - (t.cosA * a.x - t.sinA * a.y);
    t.ty = b.y - (t.sinA * a.x + t.cosA * a.y);
    t.px0 = a.x;
    t.py0 = a.y;
    return t;
}

struct Pairing {
    int count = 0;
    float weight = 0.0f; // pairs counted by how well their neighbourhoods agree
    std::vector<std::pair<int, int>> pairs;
};

// Neighbour correspondences of every probe/gallery minutia pair.
struct Support {
    std::size_t cols;
    std::vector<std::uint8_t> matches;
    int at(int p, int g) const { return matches[std::size_t(p) * cols + std::size_t(g)]; }
};

// A pair whose neighbourhoods agree counts fully; a lone coincidence in position and
// direction counts little, which is what most impostor pairs are. A pair also counts less the
// nearer it lies to the edge of the tolerance box in place and in direction (chance pairs
// spread over the whole box, true ones gather near its centre), and half when the types differ
// (a real ending seldom reads as a bifurcation in another impression of the same finger).
float neighbourWeight(int support) {
    return std::min(1.0f, kUnsupportedPair + 0.375f * float(support));
}

float pairWeight(float neighbours, float placeMiss, float turnMiss, bool sameType) {
    const float place = 1.0f - kResidualDiscount * placeMiss * placeMiss;
    const float turned = 1.0f - kResidualDiscount * turnMiss * turnMiss;
    return neighbours * place * turned * (sameType ? 1.0f : kTypeMismatchWeight);
}

// A possible pair and what it would cost and weigh.
struct Link {
    float cost;
    int p, g;
    float weight;
};

// Takes the links cheapest first, each minutia into one pair at most.
void takeLinks(std::vector<Link> &links, std::vector<std::uint8_t> &pUsed,
               std::vector<std::uint8_t> &gUsed, Pairing &out) {
    std::sort(links.begin(), links.end(),
              [](const Link &a, const Link &b) { return a.cost < b.cost; });
    for (const Link &l : links) {
        if (pUsed[std::size_t(l.p)] || gUsed[std::size_t(l.g)])
            continue;
        pUsed[std::size_t(l.p)] = gUsed[std::size_t(l.g)] = 1;
        out.pairs.push_back({l.p, l.g});
        out.weight += l.weight;
    }
    out.count = int(out.pairs.size());
}

// Links probe minutia i, placed at (x, y) with direction a, to every gallery minutia not yet
// taken that lies within `tol` pixels and kPairAngle of it. A pair counts by how well the two
// neighbourhoods agree (`support`), or by `unsupported` where they are not compared.
void linkNear(int i, const Minutia &m, float x, float y, float a, float tol,
              const std::vector<Minutia> &gallery, const std::vector<std::uint8_t> &gUsed,
              const Support *support, float unsupported, std::vector<Link> &links) {
    for (std::size_t j = 0; j < gallery.size(); ++j) {
        if (gUsed[j])
            continue;
        const float dx = gallery[j].x - x, dy = gallery[j].y - y;
        if (std::fabs(dx) > tol || std::fabs(dy) > tol)
            continue;
        const float d = std::sqrt(dx * dx + dy * dy);
        const float da = turn(a, gallery[j].angle);
        if (d > tol || da > kPairAngle)
            continue;
        const float neighbours = support ? neighbourWeight(support->at(i, int(j))) : unsupported;
        links.push_back(
            {d / tol + 0.5f * da / kPairAngle, i, int(j),
             pairWeight(neighbours, d / tol, da / kPairAngle, m.type == gallery[j].type)});
    }
}

Pairing pairUp(const std::vector<Minutia> &probe, const std::vector<Minutia> &gallery,
               const Support &support, const Transform &t, float growth) {
    std::vector<std::uint8_t> pUsed(probe.size(), 0), gUsed(gallery.size(), 0);
    std::vector<Link> links;
    for (std::size_t i = 0; i < probe.size(); ++i) {
        const Minutia &m = probe[i];
        const float x = t.mapX(m.x, m.y), y = t.mapY(m.x, m.y);
        const float a = wrapAngle(m.angle + t.angle);
        const float fromAnchor = std::hypot(m.x - t.px0, m.y - t.py0);
        linkNear(int(i), m, x, y, a, kPairDistance + growth * fromAnchor, gallery, gUsed, &support,
                 0.0f, links);
    }
    Pairing out;
    takeLinks(links, pUsed, gUsed, out);
    return out;
}

// How the skin moved under an alignment, as its pairs show it: where each pair's gallery minutia
// lies against where the alignment puts its probe minutia.
class SkinMovement {
public:
    SkinMovement(const std::vector<Minutia> &probe, const std::vector<Minutia> &gallery,
                 const Pairing &p, const Transform &t)
        : m_probe(probe), m_pairs(p.pairs), m_t(t) {
        for (const auto &pr : p.pairs) {
            const Minutia &q = probe[std::size_t(pr.first)];
            m_residual.push_back({gallery[std::size_t(pr.second)].x - t.mapX(q.x, q.y),
                                  gallery[std::size_t(pr.second)].y - t.mapY(q.x, q.y)});
        }
    }

    // Where probe minutia m lands in the gallery's frame when moved by the residuals of its
    // nearest pairs (the nearer, the more weight; their spread also shows how the skin stretched
    // there), and the tolerance there: the skin's movement is known at the pairs, the further they
    // are, the less exactly. False when fewer than two pairs
    // lie within `reachLimit` of it.
    bool place(const Minutia &m, float reachLimit, float &x, float &y, float &tol) {
        m_nearest.clear();
        for (std::size_t k = 0; k < m_pairs.size(); ++k) {
            const Minutia &q = m_probe[std::size_t(m_pairs[k].first)];
            const float d = std::hypot(q.x - m.x, q.y - m.y);
            if (d <= reachLimit)
                m_nearest.push_back({d, k});
        }
        if (m_nearest.size() < 2)
            return false;
        const std::size_t use = std::min<std::size_t>(m_nearest.size(), kAffinePairs);
        std::partial_sort(m_nearest.begin(), m_nearest.begin() + std::ptrdiff_t(use),
                          m_nearest.end());
        const std::size_t near = std::min<std::size_t>(use, kLocalPairs);
        float reach = 0.0f;
        for (std::size_t n = 0; n < near; ++n)
            reach += m_nearest[n].first / float(near);
        // Weighted least squares of the residual as an affine function of the offset from m:
        // r(m + d) = b + A d. The strain A is held towards none (kStrainPrior), so pairs that lie
        // close together or in a line fall back to their weighted mean.
        double n00 = 0, n01 = 0, n02 = 0, n11 = 0, n12 = 0, n22 = 0;
        double rx[3] = {0, 0, 0}, ry[3] = {0, 0, 0};
        for (std::size_t n = 0; n < use; ++n) {
            const std::size_t k = m_nearest[n].second;
            const Minutia &q = m_probe[std::size_t(m_pairs[k].first)];
            const double w = 1.0 / (double(m_nearest[n].first) + 10.0);
            const double dx = double(q.x - m.x), dy = double(q.y - m.y);
            n00 += w;
            n01 += w * dx;
            n02 += w * dy;
            n11 += w * dx * dx;
            n12 += w * dx * dy;
            n22 += w * dy * dy;
            const double v[3] = {1.0, dx, dy};
            for (int c = 0; c < 3; ++c) {
                rx[c] += w * v[c] * double(m_residual[k][0]);
                ry[c] += w * v[c] * double(m_residual[k][1]);
            }
        }
        const double prior = kStrainPrior * n00;
        n11 += prior;
        n22 += prior;
        // Solve the symmetric 3 x 3 system by Cramer's rule; only b (the first unknown) is needed.
        const double det = n00 * (n11 * n22 - n12 * n12) - n01 * (n01 * n22 - n12 * n02) +
                           n02 * (n01 * n12 - n11 * n02);
        const auto first = [&](const double r[3]) {
            return (r[0] * (n11 * n22 - n12 * n12) - n01 * (r[1] * n22 - n12 * r[2]) +
                    n02 * (r[1] * n12 - n11 * r[2])) /
                   det;
        };
        x = m_t.mapX(m.x, m.y) + float(first(rx));
        y = m_t.mapY(m.x, m.y) + float(first(ry));
        tol = kPairDistance + kPairDistanceGrowth * reach;
        return true;
    }

private:
    const std::vector<Minutia> &m_probe;
    const std::vector<std::pair<int, int>> &m_pairs;
    const Transform &m_t;
    std::vector<std::array<float, 2>> m_residual;
    std::vector<std::pair<float, std::size_t>> m_nearest;
};

// Skin stretches unevenly, so a minutia away from the pairs that fixed the alignment may land
// outside its box while the pairs around it show how the skin moved there. Each unpaired probe
// minutia is placed by the pairs near it and paired within their tolerance. Repeated while it
// pairs more, so the correction reaches out from the aligned part step by step.
void pairLocally(const std::vector<Minutia> &probe, const std::vector<Minutia> &gallery,
                 const Support &support, const Transform &t, Pairing &p) {
    if (p.count < 3)
        return;
    std::vector<std::uint8_t> pUsed(probe.size(), 0), gUsed(gallery.size(), 0);
    for (const auto &pr : p.pairs)
        pUsed[std::size_t(pr.first)] = gUsed[std::size_t(pr.second)] = 1;
    SkinMovement movement(probe, gallery, p, t);
    std::vector<Link> links;
    for (std::size_t i = 0; i < probe.size(); ++i) {
        const Minutia &m = probe[i];
        float x, y, tol;
        if (!pUsed[i] && movement.place(m, kLocalRadius, x, y, tol))
            linkNear(int(i), m, x, y, wrapAngle(m.angle + t.angle), tol, gallery, gUsed, &support,
                     0.0f, links);
    }
    takeLinks(links, pUsed, gUsed, p);
}

// Least-squares rotation and translation mapping the paired probe minutiae onto the gallery.
Transform refine(const std::vector<Minutia> &probe, const std::vector<Minutia> &gallery,
                 const Pairing &p, const Transform &start) {
    double pcx = 0, pcy = 0, gcx = 0, gcy = 0;
    for (const auto &pr : p.pairs) {
        pcx += probe[pr.first].x;
        pcy += probe[pr.first].y;
        gcx += gallery[pr.second].x;
        gcy += gallery[pr.second].y;
    }
    const double n = double(p.pairs.size());
    pcx /= n;
    pcy /= n;
    gcx /= n;
    gcy /= n;
    double sxx = 0, sxy = 0;
    for (const auto &pr : p.pairs) {
        const double ax = probe[pr.first].x - pcx, ay = probe[pr.first].y - pcy;
        const double bx = gallery[pr.second].x - gcx, by = gallery[pr.second].y - gcy;
        sxx += ax * bx + ay * by;
        sxy += ax * by - ay * bx;
    }
    Transform t = start;
    t.angle = float(std::atan2(sxy, sxx));
    t.cosA = std::cos(t.angle);
    t.sinA = std::sin(t.angle);
    t.tx = float(gcx - (t.cosA * pcx - t.sinA * pcy));
    t.ty = float(gcy - (t.sinA * pcx + t.cosA * pcy));
    t.px0 = float(pcx);
    t.py0 = float(pcy);
    return t;
}

// Minutiae near the finger's edge or among unclear ridges come and go between impressions
// (the extraction finds them in one and not in the next), so one missing from a pairing says
// less against it than a clear one missing does.
float reliability(const Minutia &m) {
    return std::clamp(float(m.quality) / kReliableQuality, kLeastReliability, 1.0f);
}

// Minutiae of `moved` that lie in the area the other set covers (its convex hull, widened
// a little since a finger's outermost minutiae are not on its edge), each counted by its
// reliability.
float overlapCount(const std::vector<Minutia> &moved, const std::vector<Minutia> &other) {
    const std::vector<HullPoint> hull = convexHull(other);
    float n = 0.0f;
    for (const Minutia &m : moved)
        if (nearHull(hull, m.x, m.y, kOverlapRadius))
            n += reliability(m);
    return n;
}

std::vector<Minutia> moved(const std::vector<Minutia> &ms, const Transform &t) {
    std::vector<Minutia> out = ms;
    for (Minutia &m : out) {
        const float x = t.mapX(m.x, m.y), y = t.mapY(m.x, m.y);
        m.x = x;
        m.y = y;
        m.angle = wrapAngle(m.angle + t.angle);
    }
    return out;
}

// The pairing measure: the share of the common area's minutiae that pair (the weighted pair count
// over the minutiae of both sets there, counted by their reliability, each set at least
// kMinOverlap so that a small common area cannot make a few chance pairs look convincing), to the
// fourth power, times the evidence (the pairs while fewer than kFullEvidence) cubed. The chance
// pairings of other fingers that pair most pair a third of the common area's minutiae or less;
// true ones, even in the small overlaps of real prints, nearly half and more: the steep power on
// the share tells them apart, the evidence keeps a handful of pairs from passing. (The square of
// the share times the evidence, with kMinOverlap at 14, failed a third more of the genuine pairs of
// real prints at the same synthetic impostor rate.) `ridges` is what the pairing's ridge counts say
// against it, `field` what the probe's ridge orientation says (both at most 1).
float pairingMeasure(float paired, float probeOverlap, float galleryOverlap, float ridges,
                     float field) {
    if (paired <= 0.0f)
        return 0.0f;
    const float a = std::max(probeOverlap, float(kMinOverlap));
    const float b = std::max(galleryOverlap, float(kMinOverlap));
    const float share = paired * paired / (a * b);
    const float evidence = std::min(1.0f, paired / kFullEvidence);
    return std::min(1.0f, share * share * evidence * evidence * evidence * ridges * field);
}

// Gallery minutiae that a true alignment lays onto the probe's finger run along its ridges; a
// chance alignment of another finger's minutiae follows them less well (on real prints nine in
// ten genuine pairs agree 0.79 and more, median 0.92; the impostors that pair most, median 0.77).
// Our synthetic fingers' chance alignments follow the ridges about as well as true ones, so this
// cuts into the impostors of real prints rather than into the operating point: a pairing is
// discounted below kFieldGood, in full at kFieldPoor.
float fieldFactor(float agreement) {
    return std::clamp((agreement - kFieldPoor) / (kFieldGood - kFieldPoor), 0.0f, 1.0f);
}

// Maps the pairing measure onto 0..1 so that the station's pass mark sits at the operating point,
// kOperatingRaw: an impostor rate of 0.01 % on 39,600 synthetic impostor comparisons (3 of them at
// or above it; benchmark seeds 2 to 5, kept apart from the seeds the figures are reported on;
// `fpsim-bench --raw-top` lists the highest). At 0.05 % (with an earlier measure), an impostor of
// another generator's fingers reached the pass mark: chance pairings of prints unlike ours sit
// higher than ours do. The scale is linear below the operating point and logarithmic above it:
// the measure spans three orders of magnitude there, and on a linear scale nearly every genuine
// pair would show the station 0.68.
float similarity(float raw) {
    if (raw <= kOperatingRaw)
        return kPassMark * raw / kOperatingRaw;
    return std::min(1.0f, kPassMark + (1.0f - kPassMark) * std::log(raw / kOperatingRaw) /
                                          std::log(1.0f / kOperatingRaw));
}

// Ridge counts between probe minutiae: measured on the probe's ridge map when the probe is an
// image (any two minutiae), else what the probe's minutiae carry for their nearest neighbours.
class ProbeRidgeCounts {
public:
    ProbeRidgeCounts(const std::vector<Minutia> &probe, const std::vector<std::uint8_t> *map)
        : m_probe(probe), m_map(map && map->size() == kImageSize ? map : nullptr),
          m_cache(probe.size() * probe.size(), kNotMeasured) {
        if (!m_map) {
            m_neighbours.reserve(probe.size());
            for (std::size_t i = 0; i < probe.size(); ++i)
                m_neighbours.push_back(ridgeNeighbours(probe, i));
        }
    }

    // Ridges between probe minutiae i and j; -1 when unknown.
    int between(int i, int j) {
        std::int8_t &c = m_cache[std::size_t(i) * m_probe.size() + std::size_t(j)];
        if (c == kNotMeasured) {
            c = std::int8_t(measure(i, j));
            m_cache[std::size_t(j) * m_probe.size() + std::size_t(i)] = c;
        }
        return c;
    }

private:
    static constexpr std::int8_t kNotMeasured = -2;

    int measure(int i, int j) const {
        const Minutia &a = m_probe[std::size_t(i)], &b = m_probe[std::size_t(j)];
        if (m_map) {
            const int c = ridgeCount(*m_map, kImageWidth, kImageHeight, a.x, a.y, b.x, b.y);
            return c >= kUnknownRidgeCount ? -1 : c;
        }
        for (int k = 0; k < kRidgeNeighbours; ++k) {
            if (m_neighbours[std::size_t(i)][std::size_t(k)] == j &&
                a.ridgeCounts[std::size_t(k)] != kUnknownRidgeCount)
                return a.ridgeCounts[std::size_t(k)];
            if (m_neighbours[std::size_t(j)][std::size_t(k)] == i &&
                b.ridgeCounts[std::size_t(k)] != kUnknownRidgeCount)
                return b.ridgeCounts[std::size_t(k)];
        }
        return -1;
    }

    const std::vector<Minutia> &m_probe;
    const std::vector<std::uint8_t> *m_map;
    std::vector<std::array<int, kRidgeNeighbours>> m_neighbours;
    std::vector<std::int8_t> m_cache;
};

struct RidgeCheck {
    int checks = 0; // gallery neighbour links whose both ends are paired and counted on both sides
    int exact = 0;  // of which the counts are equal
    int close = 0;  // of which they differ by at most one
};

// Compares the ridge counts the gallery carries between paired minutiae and their paired
// neighbours with the counts between their partners in the probe.
RidgeCheck checkRidges(const Pairing &p, const std::vector<Minutia> &gallery,
                       const std::vector<std::array<int, kRidgeNeighbours>> &galleryNeighbours,
                       ProbeRidgeCounts &probeCounts) {
    RidgeCheck out;
    std::vector<int> partner(gallery.size(), -1);
    for (const auto &pr : p.pairs)
        partner[std::size_t(pr.second)] = pr.first;
    for (const auto &pr : p.pairs) {
        const Minutia &g = gallery[std::size_t(pr.second)];
        for (int k = 0; k < kRidgeNeighbours; ++k) {
            const int gn = galleryNeighbours[std::size_t(pr.second)][std::size_t(k)];
            const std::uint8_t stored = g.ridgeCounts[std::size_t(k)];
            if (gn < 0 || stored == kUnknownRidgeCount || partner[std::size_t(gn)] < 0)
                continue;
            const int measured = probeCounts.between(pr.first, partner[std::size_t(gn)]);
            if (measured < 0)
                continue;
            ++out.checks;
            const int diff = std::abs(measured - int(stored));
            out.exact += diff == 0;
            out.close += diff <= 1;
        }
    }
    return out;
}

// A probe/gallery pair to align on, and how alike their cylinders are.
struct Candidate {
    float sim;
    int p, g;
};

// Appends to the first `keep` candidates (those with the most similar cylinders) the best pair
// of each of the kVotedCandidates placements with the most votes, among placements none of
// those first ones lies in. Every candidate votes with its cylinder similarity for the turn and
// shift it implies; a placement's votes are those of its bin and the bins around it, so a
// placement on a bin's edge is not split. Returns the new count of candidates to try.
std::size_t addVotedCandidates(std::vector<Candidate> &cands, std::size_t keep,
                               const std::vector<Minutia> &probe,
                               const std::vector<Minutia> &gallery) {
    constexpr int T = kVoteTurnBins, S = kVoteShiftBins;
    // The bin of v among n; a value off the range (or not a number) falls in the nearest end.
    const auto bin = [](float v, int n) { return v >= 0.0f ? (v < float(n) ? int(v) : n - 1) : 0; };
    constexpr int kTaken = -2; // a placement one of the first candidates lies in
    thread_local std::vector<float> votes;
    thread_local std::vector<int> best; // the candidate with the most similar cylinders
    votes.assign(std::size_t(T) * S * S, 0.0f);
    best.assign(votes.size(), -1);
    std::vector<int> binOf(cands.size());
    for (std::size_t k = 0; k < cands.size(); ++k) {
        const Transform t =
            anchoredAt(probe[std::size_t(cands[k].p)], gallery[std::size_t(cands[k].g)]);
        const float angle = wrapAngle(t.angle + 0.5f * kPi); // within [0, pi] for kMaxTurn
        const int tb = bin(angle / kPi * float(T), T);
        const int xb = bin((t.tx + kVoteShiftReach) / kVoteShiftBin, S);
        const int yb = bin((t.ty + kVoteShiftReach) / kVoteShiftBin, S);
        const int b = (tb * S + yb) * S + xb;
        binOf[k] = b;
        votes[std::size_t(b)] += cands[k].sim;
        int &top = best[std::size_t(b)];
        if (top < 0 || cands[std::size_t(top)].sim < cands[k].sim)
            top = int(k);
    }
    for (std::size_t k = 0; k < keep; ++k)
        best[std::size_t(binOf[k])] = kTaken;
    std::vector<std::pair<float, int>> placements; // votes, candidate
    for (std::size_t k = keep; k < cands.size(); ++k) {
        const int b = binOf[k];
        if (best[std::size_t(b)] != int(k))
            continue;
        const int tb = b / (S * S), yb = b / S % S, xb = b % S;
        float sum = 0.0f;
        for (int t = std::max(tb - 1, 0); t <= std::min(tb + 1, T - 1); ++t)
            for (int y = std::max(yb - 1, 0); y <= std::min(yb + 1, S - 1); ++y)
                for (int x = std::max(xb - 1, 0); x <= std::min(xb + 1, S - 1); ++x)
                    sum += votes[std::size_t((t * S + y) * S + x)];
        placements.push_back({sum, int(k)});
    }
    const std::size_t add = std::min(placements.size(), kVotedCandidates);
    std::partial_sort(placements.begin(), placements.begin() + std::ptrdiff_t(add),
                      placements.end(),
                      [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<Candidate> voted;
    for (std::size_t k = 0; k < add; ++k)
        voted.push_back(cands[std::size_t(placements[k].second)]);
    std::copy(voted.begin(), voted.end(), cands.begin() + std::ptrdiff_t(keep));
    return keep + add;
}

struct Alignment {
    Transform t{};
    Pairing pairing;
    RidgeCheck ridges;
    float factor = 1.0f;
    int secondaryPairs = 0; // with what either side's clean-up took away
    float secondaryWeight = 0.0f;
};

// Probe-side minutiae (`movers`, those not marked in moverUsed), each placed by the nearest
// pairs of the alignment however far they are, linked to `targets` not marked in targetUsed, at
// kSecondaryWeight: the pairs one side's clean-up took away from the other side's minutiae.
// Further than kLocalRadius from its pairs the box keeps widening, and a chance neighbour falls
// in it as often as its area grows: such a pair counts by the square of kSecondaryTolerance over
// its tolerance. (Counted in full, a dry print broken into dots, with nearly fifty such leftovers,
// paired five of them 100-180 px away from another finger's five pairs and scored 0.54 at --scale
// 0.9.)
Pairing pairAside(const std::vector<Minutia> &movers, std::vector<std::uint8_t> moverUsed,
                  const std::vector<Minutia> &targets, std::vector<std::uint8_t> targetUsed,
                  const std::vector<Minutia> &probe, const std::vector<Minutia> &gallery,
                  const Pairing &pairing, const Transform &t) {
    SkinMovement movement(probe, gallery, pairing, t);
    std::vector<Link> links;
    for (std::size_t i = 0; i < movers.size(); ++i) {
        const Minutia &m = movers[i];
        float x, y, tol;
        if (moverUsed[i] || !movement.place(m, std::numeric_limits<float>::infinity(), x, y, tol))
            continue;
        const float wide = std::min(1.0f, kSecondaryTolerance / tol);
        linkNear(int(i), m, x, y, wrapAngle(m.angle + t.angle), tol, targets, targetUsed, nullptr,
                 kSecondaryWeight * wide * wide, links);
    }
    Pairing soft;
    takeLinks(links, moverUsed, targetUsed, soft);
    return soft;
}

// Gallery minutiae left unpaired by the best alignment, paired with what the probe's clean-up took
// away, for less: a spur, a short ridge or a cluster in this impression is often a clean minutia
// in the other (on real prints, 14-18 % of the gallery minutiae a genuine alignment leaves
// unpaired in the common area have such a candidate within reach, against 1-4 % under an
// impostor's). They lie where the clean-up was busy, at the finger's edge and in noisy parts,
// seldom among pairs, so each is placed by its nearest pairs however far they are (within 80 px
// as for the probe's own minutiae, they paired a tenth less on real prints).
Pairing pairSecondary(const std::vector<Minutia> &secondary, const std::vector<Minutia> &probe,
                      const std::vector<Minutia> &gallery, const Pairing &pairing,
                      const Transform &t) {
    if (secondary.empty() || pairing.count < 3)
        return {};
    std::vector<std::uint8_t> gUsed(gallery.size(), 0);
    for (const auto &pr : pairing.pairs)
        gUsed[std::size_t(pr.second)] = 1;
    return pairAside(secondary, std::vector<std::uint8_t>(secondary.size(), 0), gallery,
                     std::move(gUsed), probe, gallery, pairing, t);
}

// The same the other way round: probe minutiae left unpaired, paired with what the gallery's
// clean-up took away (carried by its template), for less.
Pairing pairGallerySecondary(const std::vector<Minutia> &gallerySecondary,
                             const std::vector<Minutia> &probe, const std::vector<Minutia> &gallery,
                             const Pairing &pairing, const Transform &t) {
    if (gallerySecondary.empty() || pairing.count < 3)
        return {};
    std::vector<std::uint8_t> pUsed(probe.size(), 0);
    for (const auto &pr : pairing.pairs)
        pUsed[std::size_t(pr.first)] = 1;
    return pairAside(probe, std::move(pUsed), gallerySecondary,
                     std::vector<std::uint8_t>(gallerySecondary.size(), 0), probe, gallery, pairing,
                     t);
}

// What the ridge counts of a pairing say against it, as a factor on the pairing measure (at
// most 1). Each compared count is weighed by its log-likelihood ratio, true pairing against
// chance pairing, as measured on the synthetic benchmark: equal counts +0.55 (94 % of true
// against 54 % of chance comparisons), off by one -2.1 (5 % against 40 %), further off -3.0.
// The comparisons of one pairing share minutiae and are far from independent, so their sum
// is taken at a small fraction; and only against: agreeing counts never lift a pairing, they
// only offset disagreeing ones.
float ridgeFactor(const RidgeCheck &r) {
    const float evidence = kRidgeAgree * float(r.exact) +
                           kRidgeOffByOne * float(r.close - r.exact) +
                           kRidgeFarOff * float(r.checks - r.close);
    return std::exp(kRidgeEvidenceWeight * std::min(0.0f, evidence));
}

// The best alignment of the probe onto the gallery: the pairing with the most weight over the
// alignment candidates, discounted by what its ridge counts say against it. An empty pairing
// when there is none. probeMap: the probe image's ridge map, when the probe is an image.
Alignment align(const std::vector<Minutia> &probe, const std::vector<Minutia> &gallery,
                const std::vector<std::uint8_t> *probeMap) {
    Alignment best;
    if (probe.size() < 3 || gallery.size() < 3)
        return best;
    ProbeRidgeCounts probeCounts(probe, probeMap);
    std::vector<std::array<int, kRidgeNeighbours>> galleryNeighbours;
    galleryNeighbours.reserve(gallery.size());
    for (std::size_t j = 0; j < gallery.size(); ++j)
        galleryNeighbours.push_back(ridgeNeighbours(gallery, j));
    const auto lp = localStructures(probe);
    const auto lg = localStructures(gallery);
    const Cylinders cp = cylindersOf(probe), cg = cylindersOf(gallery);
    Support support{gallery.size(), std::vector<std::uint8_t>(probe.size() * gallery.size())};
    std::vector<Candidate> cands;
    for (std::size_t i = 0; i < probe.size(); ++i)
        for (std::size_t j = 0; j < gallery.size(); ++j) {
            const int m = localMatches(lp[i], lg[j]);
            support.matches[i * gallery.size() + j] = std::uint8_t(m);
            // A placement turns the finger by far less than a right angle.
            if (turn(probe[i].angle, gallery[j].angle) > kMaxTurn)
                continue;
            const float sim = cylinderSimilarity(cp, i, cg, j);
            if (sim > 0.0f)
                cands.push_back({sim, int(i), int(j)});
        }
    std::size_t keep = std::min(cands.size(), kAlignmentCandidates);
    std::partial_sort(cands.begin(), cands.begin() + std::ptrdiff_t(keep), cands.end(),
                      [](const Candidate &a, const Candidate &b) { return a.sim > b.sim; });
    keep = addVotedCandidates(cands, keep, probe, gallery);

    for (std::size_t c = 0; c < keep; ++c) {
        Transform t = anchoredAt(probe[std::size_t(cands[c].p)], gallery[std::size_t(cands[c].g)]);
        Pairing p = pairUp(probe, gallery, support, t, kPairDistanceGrowth);
        if (p.count >= 3) {
            const Transform r = refine(probe, gallery, p, t);
            Pairing q = pairUp(probe, gallery, support, r, kPairDistanceGrowth * 0.7f);
            if (q.weight > p.weight) {
                p = std::move(q);
                t = r;
            }
        }
        for (int round = 0; round < kLocalRounds; ++round) {
            const int before = p.count;
            pairLocally(probe, gallery, support, t, p);
            if (p.count == before)
                break;
        }
        const RidgeCheck rc = checkRidges(p, gallery, galleryNeighbours, probeCounts);
        const float f = ridgeFactor(rc);
        // The pairing measure grows with the seventh power of the weight (the share to the
        // fourth, the evidence cubed), so the factor enters the comparison as its seventh root.
        if (p.weight * std::pow(f, 1.0f / 7.0f) >
            best.pairing.weight * std::pow(best.factor, 1.0f / 7.0f)) {
            best.ridges = rc;
            best.factor = f;
            best.pairing = std::move(p);
            best.t = t;
        }
    }
    return best;
}

// How well the gallery's minutiae, moved into the probe's frame, run along the probe's ridges:
// the mean of cos(2 * difference) between each one's direction and the probe's ridge
// orientation where it lands (1 all along, 0 for directions unrelated to the ridges). Only
// minutiae landing on the probe's finger count; their number is returned in `samples`.
float fieldAgreement(const Features &probe, const std::vector<Minutia> &gallery, const Transform &t,
                     int &samples) {
    samples = 0;
    float sum = 0.0f;
    for (const Minutia &g : gallery) {
        const float dx = g.x - t.tx, dy = g.y - t.ty;
        const float x = t.cosA * dx + t.sinA * dy;
        const float y = -t.sinA * dx + t.cosA * dy;
        const float ridge = probe.orientationAt(x, y);
        if (ridge < 0.0f)
            continue;
        ++samples;
        sum += std::cos(2.0f * (g.angle - t.angle - ridge));
    }
    return samples > 0 ? sum / float(samples) : 0.0f;
}

MatchDetail detailOf(const std::vector<Minutia> &probe, const std::vector<Minutia> &gallery,
                     const Alignment &a, float field = 1.0f) {
    MatchDetail d;
    if (a.pairing.count <= 0)
        return d;
    d.paired = a.pairing.count;
    d.probeOverlap = overlapCount(moved(probe, a.t), gallery);
    d.galleryOverlap = overlapCount(gallery, moved(probe, a.t));
    d.secondaryPairs = a.secondaryPairs;
    d.weight = a.pairing.weight + a.secondaryWeight;
    d.raw = pairingMeasure(d.weight, d.probeOverlap, d.galleryOverlap, a.factor, field);
    d.score = similarity(d.raw);
    d.ridgeChecks = a.ridges.checks;
    d.ridgeExact = a.ridges.exact;
    d.ridgeClose = a.ridges.close;
    return d;
}

} // namespace

MatchDetail matchMinutiaeDetail(const std::vector<Minutia> &probe,
                                const std::vector<Minutia> &gallery) {
    return detailOf(probe, gallery, align(probe, gallery, nullptr));
}

MatchDetail matchFeaturesDetail(const Features &probe, const std::vector<Minutia> &gallery,
                                const std::vector<Minutia> &gallerySecondary) {
    Alignment a = align(probe.minutiae, gallery, &probe.ridgeMap);
    const Pairing ofProbe = pairSecondary(probe.secondary, probe.minutiae, gallery, a.pairing, a.t);
    const Pairing ofGallery =
        pairGallerySecondary(gallerySecondary, probe.minutiae, gallery, a.pairing, a.t);
    a.secondaryPairs = ofProbe.count + ofGallery.count;
    a.secondaryWeight = ofProbe.weight + ofGallery.weight;
    int samples = 0;
    const float agreement =
        a.pairing.count > 0 ? fieldAgreement(probe, gallery, a.t, samples) : 0.0f;
    MatchDetail d = detailOf(probe.minutiae, gallery, a, fieldFactor(agreement));
    d.fieldAgreement = agreement;
    d.fieldSamples = samples;
    return d;
}

MatchDetail matchFeaturesDetail(const Features &probe, const std::vector<Minutia> &gallery) {
    return matchFeaturesDetail(probe, gallery, {});
}

float matchMinutiae(const std::vector<Minutia> &probe, const std::vector<Minutia> &gallery) {
    return matchMinutiaeDetail(probe, gallery).score;
}

float matchImage(const std::uint8_t *image, const std::uint8_t tmpl[kTemplateSize]) {
    if (!image || !tmpl)
        return 0.0f;
    std::vector<Minutia> gallery, secondary;
    if (!decodeTemplate(tmpl, gallery, secondary))
        return 0.0f;
    return matchFeaturesDetail(extractFeatures(image), gallery, secondary).score;
}

} // namespace fpsim
