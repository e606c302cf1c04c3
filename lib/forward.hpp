#pragma once

// The library's types, declared once so that headers can name one another's
// types without including them.

struct mem_ops_table;
struct string_block;
class string;
struct slice;
class vector_base;
template <typename T>
class vector;
struct list_node;
class list_base;
template <typename T>
class list;

struct tree_node;
class tree;
class rb_tree;

class streambuf;
class fd_inbuf;
class fd_outbuf;
class ios;
class istream;
class ostream;
class ifstream;

class mac_address;
class ip_address;
class sha1;
class sha256;
class bignum;
class ring;

template <typename T>
class set;
class block_hash;
