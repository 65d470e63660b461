#pragma once
#include <cstddef>
#include <vector>

// A list that grows by blocks of 64 Ki values, each allocated once at its
// full size: a table of a long recording costs what it holds, without the
// half-empty capacity (and the copy at each growth) of one vector.
template <typename Value>
class CBlockList {
public:
    static constexpr std::size_t kBlockValues = std::size_t{1} << 16;

    void Add(const Value& value)
    {
        if (m_nSize % kBlockValues == 0) {
            m_blocks.emplace_back();
            m_blocks.back().reserve(kBlockValues);
        }
        m_blocks.back().push_back(value);
        ++m_nSize;
    }
    std::size_t Size() const { return m_nSize; }
    bool Empty() const { return m_nSize == 0; }
    const Value& operator[](std::size_t i) const { return m_blocks[i / kBlockValues][i % kBlockValues]; }
    const Value& Back() const { return m_blocks.back().back(); }
    Value& Back() { return m_blocks.back().back(); }

    template <typename Visit>
    void ForEach(Visit visit) const
    {
        for (const std::vector<Value>& block : m_blocks)
            for (const Value& value : block)
                visit(value);
    }

private:
    std::vector<std::vector<Value>> m_blocks;
    std::size_t m_nSize = 0;
};
