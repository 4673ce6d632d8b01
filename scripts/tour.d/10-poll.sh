heading "poll: four children report through pipes while their parent watches them with poll"
show poll hi
