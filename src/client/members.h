#pragma once
// The secret members of JSON, in any view: it promises that the value of a
// member whose name is a secret name, whatever its type and at any depth,
// is masked (a text inside its quotes, any other value whole, as a text),
// and so is the "value" of an object whose "key" or "name" is a secret
// name. The reading never fails: a reply cut short, JSON inside HTML or a
// stray quote must not let a secret member through.
#include <vector>

#include "client/views.h"
#include "output/masks.h"

namespace client {

void findMembers(const View& view, std::vector<output::Span>& spans);

}  // namespace client
