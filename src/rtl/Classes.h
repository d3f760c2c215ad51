// The class library's core: lists, streams, string lists, persistent objects, components, collections and
// component streaming. One unit, declared across several headers that this one gathers.
#pragma once

#include "rtl/SysUtils.h"
#include "rtl/SystemObject.h"
#include "rtl/ClassesLists.h"
#include "rtl/ClassesStreams.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStrings.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesThreads.h"
