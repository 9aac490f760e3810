#include "dct3d/KdForest.h"

#include <algorithm>
#include <cfloat>
#include <functional>
#include <numeric>

namespace {

// A split looks at the first rows of its (shuffled) range only: enough for a
// mean and a variance that pick a good dimension, at a fixed cost per node.
constexpr int kSampleRows = 101;
// The split dimension is drawn among this many of highest variance, which is
// what makes the trees of the forest differ.
constexpr int kTopDims = 5;

uint64_t nextRandom(uint64_t& state)
{
    // splitmix64: small, fast and the same on every platform.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform in [0, n) for n below 2^32.
uint32_t randomBelow(uint64_t& state, uint32_t n)
{
    return static_cast<uint32_t>(((nextRandom(state) >> 32) * n) >> 32);
}

} // namespace

void KdForest::build(const float* data, size_t rows, int dims, int trees, uint64_t seed)
{
    data_ = data;
    rows_ = rows;
    dims_ = dims;
    nodes_.clear();
    roots_.clear();
    seen_.assign(rows, 0u);
    stamp_ = 0;
    if (rows == 0 || dims <= 0)
        return;
    trees = std::max(trees, 1);
    nodes_.reserve(2 * rows * static_cast<size_t>(trees));
    mean_.resize(static_cast<size_t>(dims));
    var_.resize(static_cast<size_t>(dims));

    std::vector<int> ind(rows);
    std::iota(ind.begin(), ind.end(), 0);
    uint64_t rng = seed;
    for (int t = 0; t < trees; ++t) {
        // A fresh order per tree, so the rows each split samples differ.
        for (size_t i = rows - 1; i > 0; --i)
            std::swap(ind[i], ind[randomBelow(rng, static_cast<uint32_t>(i + 1))]);
        roots_.push_back(divide(ind.data(), static_cast<int>(rows), rng));
    }
}

// Builds the tree over ind[0, count) without recursion: an unlucky run of
// lopsided splits must not exhaust the stack.
int KdForest::divide(int* ind, int count, uint64_t& rng)
{
    struct Task {
        int* ind;
        int count;
        int parent;
        bool second;
    };
    std::vector<Task> tasks{{ind, count, -1, false}};
    int root = -1;
    const size_t d = static_cast<size_t>(dims_);
    while (!tasks.empty()) {
        const Task t = tasks.back();
        tasks.pop_back();
        const int self = static_cast<int>(nodes_.size());
        nodes_.push_back(Node{-1, -1, 0, 0.0f, 0.0f, 0.0f});
        if (t.parent < 0)
            root = self;
        else if (t.second)
            nodes_[static_cast<size_t>(t.parent)].child2 = self;
        else
            nodes_[static_cast<size_t>(t.parent)].child1 = self;
        if (t.count == 1) {
            nodes_[static_cast<size_t>(self)].feature = t.ind[0];
            continue;
        }

        const int n = std::min(kSampleRows, t.count);
        std::fill(mean_.begin(), mean_.end(), 0.0);
        std::fill(var_.begin(), var_.end(), 0.0);
        for (int j = 0; j < n; ++j) {
            const float* v = data_ + static_cast<size_t>(t.ind[j]) * d;
            for (size_t i = 0; i < d; ++i)
                mean_[i] += v[i];
        }
        for (size_t i = 0; i < d; ++i)
            mean_[i] /= n;
        for (int j = 0; j < n; ++j) {
            const float* v = data_ + static_cast<size_t>(t.ind[j]) * d;
            for (size_t i = 0; i < d; ++i)
                var_[i] += (v[i] - mean_[i]) * (v[i] - mean_[i]);
        }
        // The kTopDims dimensions of highest variance, highest first; an
        // earlier dimension wins a tie.
        int top[kTopDims];
        int num = 0;
        for (int i = 0; i < dims_; ++i) {
            if (num == kTopDims && !(var_[static_cast<size_t>(i)] > var_[static_cast<size_t>(top[num - 1])]))
                continue;
            if (num < kTopDims)
                ++num;
            int j = num - 1;
            top[j] = i;
            for (; j > 0 && var_[static_cast<size_t>(top[j])] > var_[static_cast<size_t>(top[j - 1])]; --j)
                std::swap(top[j], top[j - 1]);
        }
        const int feat = top[randomBelow(rng, static_cast<uint32_t>(num))];
        const float cut = static_cast<float>(mean_[static_cast<size_t>(feat)]);

        // Three ranges: below the cut, equal to it, above it.
        const auto value = [&](int k) { return data_[static_cast<size_t>(t.ind[k]) * d + static_cast<size_t>(feat)]; };
        int left = 0, right = t.count - 1;
        for (;;) {
            while (left <= right && value(left) < cut)
                ++left;
            while (left <= right && value(right) >= cut)
                --right;
            if (left > right)
                break;
            std::swap(t.ind[left++], t.ind[right--]);
        }
        const int lim1 = left;
        right = t.count - 1;
        for (;;) {
            while (left <= right && value(left) <= cut)
                ++left;
            while (left <= right && value(right) > cut)
                --right;
            if (left > right)
                break;
            std::swap(t.ind[left++], t.ind[right--]);
        }
        const int lim2 = left;
        // Rows equal to the cut may go either way, to keep the halves even.
        int split = t.count / 2;
        if (lim1 > t.count / 2)
            split = lim1;
        else if (lim2 < t.count / 2)
            split = lim2;
        if (lim1 == t.count || lim2 == 0)
            split = t.count / 2;

        float lowMax = -FLT_MAX, highMin = FLT_MAX;
        for (int k = 0; k < split; ++k)
            lowMax = std::max(lowMax, value(k));
        for (int k = split; k < t.count; ++k)
            highMin = std::min(highMin, value(k));
        Node& node = nodes_[static_cast<size_t>(self)];
        node.feature = feat;
        node.cut = cut;
        node.lowMax = lowMax;
        node.highMin = highMin;
        tasks.push_back({t.ind + split, t.count - split, self, true});
        tasks.push_back({t.ind, split, self, false});
    }
    return root;
}

float KdForest::rowDistance(int row, const float* q) const
{
    const float* p = data_ + static_cast<size_t>(row) * static_cast<size_t>(dims_);
    float s = 0.0f;
    for (int i = 0; i < dims_; ++i) {
        const float diff = p[i] - q[i];
        s += diff * diff;
    }
    return s;
}

float KdForest::worst() const { return count_ < k_ ? FLT_MAX : bestDist_[static_cast<size_t>(k_ - 1)]; }

// Keeps the k best, nearest first; a row at the same distance as one already
// held goes after it.
void KdForest::offer(float d, int row)
{
    if (!(d < worst()))
        return;
    int i = count_;
    while (i > 0 && bestDist_[static_cast<size_t>(i - 1)] > d)
        --i;
    if (count_ < k_)
        ++count_;
    for (int j = count_ - 1; j > i; --j) {
        bestDist_[static_cast<size_t>(j)] = bestDist_[static_cast<size_t>(j - 1)];
        bestRow_[static_cast<size_t>(j)] = bestRow_[static_cast<size_t>(j - 1)];
    }
    bestDist_[static_cast<size_t>(i)] = d;
    bestRow_[static_cast<size_t>(i)] = row;
}

// Follows the query's side down to a leaf, queueing every branch not taken
// with the distance to its cut added: the approximate search's priority.
void KdForest::descend(const float* q, int node, float mindist, int checks)
{
    for (;;) {
        if (worst() < mindist)
            return;
        const Node& n = nodes_[static_cast<size_t>(node)];
        if (n.child1 < 0) {
            const int row = n.feature;
            if (seen_[static_cast<size_t>(row)] == stamp_ || (checked_ >= checks && count_ == k_))
                return;
            seen_[static_cast<size_t>(row)] = stamp_;
            ++checked_;
            offer(rowDistance(row, q), row);
            return;
        }
        const float diff = q[n.feature] - n.cut;
        const int best = diff < 0 ? n.child1 : n.child2;
        const int other = diff < 0 ? n.child2 : n.child1;
        const float further = mindist + diff * diff;
        if (further < worst() || count_ < k_) {
            heap_.push_back(Branch{other, further});
            std::push_heap(heap_.begin(), heap_.end(), std::greater<Branch>());
        }
        node = best;
    }
}

// Exact search of one tree. A branch is skipped only when the gap between the
// query and the values its rows hold along the split dimension already costs
// more than the k-th best, a bound that holds however the rows were split.
void KdForest::searchExact(const float* q, int root)
{
    heap_.clear();
    heap_.push_back(Branch{root, 0.0f});
    while (!heap_.empty()) {
        const Branch b = heap_.back();
        heap_.pop_back();
        int node = b.node;
        float bound = b.mindist;
        for (;;) {
            if (count_ == k_ && bound >= worst())
                break;
            const Node& n = nodes_[static_cast<size_t>(node)];
            if (n.child1 < 0) {
                offer(rowDistance(n.feature, q), n.feature);
                break;
            }
            const float v = q[n.feature];
            const bool low = v - n.cut < 0;
            const float gap = low ? std::max(0.0f, n.highMin - v) : std::max(0.0f, v - n.lowMax);
            heap_.push_back(Branch{low ? n.child2 : n.child1, std::max(bound, gap * gap)});
            node = low ? n.child1 : n.child2;
        }
    }
}

int KdForest::search(const float* query, int k, int checks, int* index, float* dist)
{
    k_ = std::max(k, 0);
    count_ = 0;
    checked_ = 0;
    if (k_ == 0 || roots_.empty())
        return 0;
    bestDist_.resize(static_cast<size_t>(k_));
    bestRow_.resize(static_cast<size_t>(k_));
    if (++stamp_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0u);
        stamp_ = 1;
    }
    if (checks < 0) {
        searchExact(query, roots_[0]);
    } else {
        heap_.clear();
        for (const int root : roots_)
            descend(query, root, 0.0f, checks);
        while (!heap_.empty() && (checked_ < checks || count_ < k_)) {
            std::pop_heap(heap_.begin(), heap_.end(), std::greater<Branch>());
            const Branch b = heap_.back();
            heap_.pop_back();
            descend(query, b.node, b.mindist, checks);
        }
    }
    std::copy(bestRow_.begin(), bestRow_.begin() + count_, index);
    std::copy(bestDist_.begin(), bestDist_.begin() + count_, dist);
    return count_;
}
