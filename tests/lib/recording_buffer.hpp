#pragma once

// A stream buffer that keeps every call a stream makes on it: each block
// handed to xsputn is one item, each sputc that reaches overflow a one-byte
// item. It can be told to take at most some bytes per call, or to refuse.

#include "streambuf.hpp"

#include <string>
#include <vector>

class recording_buffer : public streambuf {
public:
	int xsputn(const char* source, int n) override
	{
		int taken = n < take_at_most ? n : take_at_most;
		if (taken > 0)
			items.emplace_back(source, static_cast<size_t>(taken));
		return taken;
	}

	int overflow(int byte) override
	{
		if (refuse_bytes)
			return -1;
		items.emplace_back(1, static_cast<char>(byte));
		return byte;
	}

	int sync() override
	{
		++sync_calls;
		return sync_result;
	}

	int xsgetn(char*, int) override
	{
		++read_calls;
		return 0;
	}

	std::string joined() const
	{
		std::string all;
		for (const std::string& item : items)
			all += item;
		return all;
	}

	std::vector<std::string> items;
	int take_at_most = 1 << 30;
	bool refuse_bytes = false;
	int sync_result = 0;
	int sync_calls = 0;
	int read_calls = 0;
};
