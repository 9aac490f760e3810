// A forest of randomized kd-trees over rows of float features, searched
// best-bin-first across all trees for the k nearest rows by squared Euclidean
// distance. The randomness (the order in which rows are sampled for a split,
// the choice among the five dimensions of highest variance) comes from a
// generator seeded by the caller, so the same rows and seed give the same
// trees and the same matches in any process, at any thread count.
// One object per thread: the search keeps its scratch between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class KdForest {
public:
    // Builds `trees` trees (at least one) over `rows` rows of `dims` floats.
    // The data must outlive the forest's searches.
    void build(const float* data, size_t rows, int dims, int trees, uint64_t seed);

    // The k nearest rows of `query`, nearest first, into index and dist; the
    // return is how many were found (fewer than k only when the forest holds
    // fewer rows). checks > 0 stops after that many distinct rows have been
    // compared once k are held; checks < 0 searches the first tree exactly.
    int search(const float* query, int k, int checks, int* index, float* dist);

private:
    struct Node {
        int child1; // -1 for a leaf
        int child2;
        int feature; // the split dimension, or the row of a leaf
        float cut;
        float lowMax;  // the largest value of the split dimension under child1
        float highMin; // the smallest under child2
    };
    struct Branch {
        int node;
        float mindist;
        bool operator>(const Branch& o) const { return mindist > o.mindist; }
    };

    int divide(int* ind, int count, uint64_t& rng);
    float rowDistance(int row, const float* q) const;
    void offer(float d, int row);
    float worst() const;
    void descend(const float* q, int node, float mindist, int checks);
    void searchExact(const float* q, int root);

    const float* data_ = nullptr;
    size_t rows_ = 0;
    int dims_ = 0;
    std::vector<Node> nodes_;
    std::vector<int> roots_;
    std::vector<double> mean_, var_;

    // Search scratch: the k best so far, the branches not taken, and a stamp
    // per row so a row met again in another tree is not compared twice.
    int k_ = 0;
    int count_ = 0;
    int checked_ = 0;
    std::vector<float> bestDist_;
    std::vector<int> bestRow_;
    std::vector<Branch> heap_;
    std::vector<uint32_t> seen_;
    uint32_t stamp_ = 0;
};
