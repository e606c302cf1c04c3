#pragma once

// Static storage that a start-up initialiser builds its object in, in the
// start-up order rather than that of the C++ global constructors. The holder
// itself is constant-initialised, so references to its object are bound
// before any initialiser runs, and its destructor leaves the object alone:
// the exit handler that the initialiser registers destroys it.
template <typename T>
union startup_storage {
	char unused;
	T object;

	constexpr startup_storage() : unused() {}
	~startup_storage() {}
};
