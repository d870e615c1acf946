// allowed
#pragma once
