# The configure step's check of the sync server's address
# (cmake/ServerAddress.cmake): run as `cmake -P` once per address by the
# test below, with ADDRESS and EXPECT (taken or refused).
include(${CHECK})
pellum_check_server_address("${ADDRESS}")
message(STATUS "taken")
