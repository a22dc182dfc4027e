#pragma once

#include <gtest/gtest.h>

#include <future>
#include <list>
#include <memory>
#include <thread>

// A search's life spread over threads, as a program that hands work between
// threads spreads it. make() runs the search and returns it; read(search)
// gives its path, which must always be the one a search made, read and
// destroyed on this thread gives:
// - made on a thread that has ended before the search is read and destroyed;
// - made on one thread, read and destroyed on another while the maker still
//   runs, and the maker then searching again.
template <class Make, class Read>
void ExpectSearchesSurviveThreadChanges(Make make, Read read) {
    const std::list<int> expected = read(*make());
    ASSERT_FALSE(expected.empty());

    auto orphan = make();
    orphan.reset();
    std::thread([&] { orphan = make(); }).join();
    EXPECT_EQ(read(*orphan), expected) << "made on a thread that has ended";
    orphan.reset();

    decltype(make()) handedOver;
    std::promise<void> made;
    std::promise<void> destroyed;
    std::list<int> searchedAgain;
    std::thread maker([&] {
        handedOver = make();
        made.set_value();
        destroyed.get_future().wait();
        searchedAgain = read(*make());
    });
    made.get_future().wait();
    std::thread([&] {
        EXPECT_EQ(read(*handedOver), expected) << "read on another thread than its maker's";
        handedOver.reset();
    }).join();
    destroyed.set_value();
    maker.join();
    EXPECT_EQ(searchedAgain, expected) << "the maker's next search";
}
